// Starts the real program under the offscreen platform and sees it stay up
// until it is ended.
#include "qtpath/nativetext.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(Smoke, ProgramStaysUpUntilItIsEnded)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(kestrim::displayText(kestrim::test::builtProgram(KESTRIM_PROGRAM)), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    // Still running after three seconds: the window is up and waiting.
    EXPECT_FALSE(program.waitForFinished(3000))
        << "ended early, exit code " << program.exitCode() << ": "
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);

#ifdef _WIN32
    // Windows ends a program from outside by closing its windows (WM_CLOSE);
    // under the offscreen platform it has none to close, so it is killed.
    program.kill();
#else
    program.terminate();
#endif
    ASSERT_TRUE(program.waitForFinished(10000));
}

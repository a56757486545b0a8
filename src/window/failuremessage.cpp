/*
 * Puts failures and copy counts into the Japanese text of the message boxes. failureMessage()
 * joins what was being done, the paths made readable, the reason and, for copies, how far they
 * got; the wording itself comes from the failuretext functions.
 */
#include "window/failuremessage.h"

#include "failuretext/failuretext.h"
#include "qtpath/nativetext.h"

namespace kestrim {

// Each such character is a single unit of UTF-16.
QString readablePath(const Path& path)
{
    // The result is for display: once a character has become a question mark, the text no longer
    // names the file.
    QString text = displayText(path);
    for (QChar& unit : text) {
        if (ShowsAsQuestionMark(unit.unicode()))
            unit = QLatin1Char('?');
    }
    return text;
}

QString reasonText(const std::error_code& reason)
{
    // The program's own wording is UTF-8, while the system's message is in the local encoding, so
    // each has its own conversion.
    if (const char* own = OwnReasonText(reason, Language::Japanese))
        return QString::fromUtf8(own);
    return QString::fromLocal8Bit(reason.message());
}

QString failureMessage(const Failure& failure, std::optional<CopyCount> count,
                       const QString& operation)
{
    constexpr Language japanese = Language::Japanese;
    // Dereferences count, so it may be called only where count holds a value.
    const auto stopped = [&] {
        return QString::fromStdString(
            CopiesStoppedText(count->copied, count->total, japanese, count->same));
    };
    // A cancel is the user's own doing: only how far the copies got is news.
    if (failure.reason == std::errc::operation_canceled)
        return count ? stopped() : QString::fromUtf8(CancelledText(japanese));
    // Stands in as the heading when the caller names no operation.
    const std::string step(StepText(failure.step, japanese));
    QString message =
        QString::fromStdString(FailedText(operation.isEmpty() ? step : operation.toStdString(),
                                          japanese)) +
        QStringLiteral("\n\n") + readablePath(failure.path) +
        (failure.otherPath.empty() ? QString()
                                   : QStringLiteral("\n") + readablePath(failure.otherPath)) +
        QStringLiteral("\n\n") + QString::fromUtf8(ReasonHeading(japanese)) +
        reasonText(failure.reason);
    if (count)
        message += QStringLiteral("\n\n") + stopped();
    return message;
}

QString copiesDoneMessage(CopyCount count)
{
    return QString::fromStdString(CopiesDoneText(count.copied, count.same, Language::Japanese));
}

} // namespace kestrim

/*
 * Edits the exclusion patterns and compiles them when the user accepts. accept() joins the common
 * patterns, if ticked, with the lines of the box; a pattern that cannot be read is shown in the
 * dialog, which stays open, and otherwise the compiled set is kept for exclusions().
 * exclusionsSummary() describes such a set later and counts on the common patterns standing first
 * in it.
 */
#include "exclusionsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace kestrim {

namespace {

// The box's lines that are patterns: blank ones aside.
std::vector<std::string> patternLines(const QString& text)
{
    std::vector<std::string> lines;
    // Lines are tested trimmed but kept as typed: "*.o", a line of spaces and " build" give "*.o"
    // and " build", with its leading space.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

QString problemText(const PatternError& error)
{
    // Every problem other than an unclosed set is worded as a missing name, so a new
    // PatternProblem needs its own branch here.
    const QString why = error.problem == PatternProblem::UnclosedSet
        ? QStringLiteral("（[ を閉じる ] がありません）")
        : QStringLiteral("（名前がありません）");
    // Both places are filled in one pass, so a pattern that itself contains %2 is quoted
    // unchanged.
    return QStringLiteral("このパターンは読めません: 「%1」%2")
        .arg(QString::fromStdString(error.pattern), why);
}

} // namespace

ExclusionsDialog::ExclusionsDialog(const QString& patterns, bool common, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmExclude"));
    setWindowTitle(QStringLiteral("除外するファイル"));

    auto* hint = new QLabel(
        QStringLiteral("比較しないファイルやフォルダーの名前を 1 行に 1 つ書きます。\n"
                       "* は任意の文字列、? は任意の 1 文字、[abc] はそのどれか 1 文字、\n"
                       "** は任意の数のフォルダー。末尾が / ならフォルダーだけ、\n"
                       "途中に / があれば A と B の一番上からのパス（例: build/*.o）。"),
        this);
    hint->setObjectName(QStringLiteral("LblExclude"));

    patterns_ = new QPlainTextEdit(patterns, this);
    patterns_->setObjectName(QStringLiteral("TxtExclude"));
    patterns_->setTabChangesFocus(true);
    // Without wrapping, one line on the screen is one pattern.
    patterns_->setLineWrapMode(QPlainTextEdit::NoWrap);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("LblProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
    // The message quotes what the user typed; as plain text, a pattern that looks like markup is
    // shown literally.
    problem_->setTextFormat(Qt::PlainText);
    problem_->hide();

    common_ = new QCheckBox(QStringLiteral("よくある不要なファイルも除外する"), this);
    common_->setObjectName(QStringLiteral("ChkCommon"));
    common_->setChecked(common);

    QStringList names;
    for (const std::string& name : CommonExclusions())
        names << QString::fromStdString(name);
    auto* list = new QLabel(names.join(QStringLiteral("   ")), this);
    list->setObjectName(QStringLiteral("LblCommon"));
    list->setWordWrap(true);
    list->setTextFormat(Qt::PlainText);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->setIndent(20);
    // toggled reports later changes alone, so the first state is set by hand.
    list->setEnabled(common);
    connect(common_, &QCheckBox::toggled, list, &QLabel::setEnabled);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ExclusionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExclusionsDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(patterns_, 1);
    layout->addWidget(problem_);
    layout->addWidget(common_);
    layout->addWidget(list);
    layout->addWidget(buttons);
    resize(520, 420);
}

// Reads the box as it stands, blank lines included, whereas exclusions() changes only in accept().
QString ExclusionsDialog::patternsText() const
{
    return patterns_->toPlainText();
}

bool ExclusionsDialog::common() const
{
    return common_->isChecked();
}

void ExclusionsDialog::accept()
{
    std::vector<std::string> lines;
    // The common patterns go first: exclusionsSummary() skips that many texts to reach the user's
    // own.
    if (common_->isChecked())
        lines = CommonExclusions();
    for (std::string& line : patternLines(patterns_->toPlainText()))
        lines.push_back(std::move(line));
    PatternError error;
    Exclusions compiled = Exclusions::compile(lines, error);
    // Returning before QDialog::accept() keeps the dialog open and leaves exclusions_ as it was.
    if (error) {
        problem_->setText(problemText(error));
        problem_->show();
        patterns_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // No patterns at all give null, not an empty set: the main window tests the pointer to see
    // whether anything is left out.
    exclusions_ = compiled.empty() ? nullptr
                                   : std::make_shared<const Exclusions>(std::move(compiled));
    // Comes last because it emits accepted, and the handler of that signal reads exclusions().
    QDialog::accept();
}

// `common` must be the choice the set was compiled with, since it decides how many texts are
// skipped. With 10 common patterns and 8 of the user's, first is 10, texts 10 to 14 are named, and
// 18 - 10 - 5 = 3 are counted as the rest.
QString exclusionsSummary(const Exclusions& exclusions, bool common)
{
    QStringList parts;
    std::size_t first = 0;
    if (common) {
        parts << QStringLiteral("よくある不要なファイル");
        first = CommonExclusions().size();
    }
    constexpr std::size_t kShown = 5;
    const std::vector<std::string>& texts = exclusions.texts();
    for (std::size_t i = first; i < texts.size() && i < first + kShown; ++i)
        parts << QString::fromStdString(texts[i]);
    QString summary = QStringLiteral("除外: ") + parts.join(QStringLiteral("、"));
    // The comparison also guards the unsigned subtraction below, which would wrap round with fewer
    // than five patterns of the user's.
    if (texts.size() > first + kShown)
        summary += QStringLiteral(" ほか %1 個").arg(texts.size() - first - kShown);
    return summary;
}

} // namespace kestrim

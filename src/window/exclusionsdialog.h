#pragma once

#include "compare/exclusions.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace kestrim {

/// 「除外するファイル」: the patterns of the files and folders a comparison
/// leaves out, one a line, and whether the common ones are left out too.
/// 「OK」 takes them only where every pattern can be read; otherwise it
/// names the one that cannot, and the dialog stays open.
class ExclusionsDialog : public QDialog {
    Q_OBJECT
public:
    ExclusionsDialog(const QString& patterns, bool common, QWidget* parent);

    /// What the dialog was accepted with: the box's text, the check box,
    /// and the patterns of both compiled (null where there are none).
    QString patternsText() const;
    bool common() const;
    std::shared_ptr<const Exclusions> exclusions() const { return exclusions_; }

    void accept() override;

private:
    QPlainTextEdit* patterns_ = nullptr;
    QCheckBox* common_ = nullptr;
    QLabel* problem_ = nullptr;
    std::shared_ptr<const Exclusions> exclusions_;
};

/// The patterns a comparison leaves out, as a person reads them: the common
/// ones by that name, then the user's own.
QString exclusionsSummary(const Exclusions& exclusions, bool common);

} // namespace kestrim

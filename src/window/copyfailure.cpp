/*
 * Turns the result of a copy run into a report, wording the failed step in Japanese and carrying
 * path, error code and counts over.
 */
#include "copyfailure.h"

namespace kestrim {

namespace {

QString operationText(FileError::Operation operation)
{
    switch (operation) {
    case FileError::Operation::Lookup: return QStringLiteral("フォルダーの確認");
    case FileError::Operation::MakeDirectory: return QStringLiteral("フォルダーの作成");
    case FileError::Operation::ReadSource: return QStringLiteral("コピー元のファイルの読み込み");
    case FileError::Operation::WriteTarget: return QStringLiteral("コピー先のファイルの書き込み");
    case FileError::Operation::None: break;
    }
    // A result that names no step still gets a readable subject.
    return QStringLiteral("コピー");
}

} // namespace

FailureReport copyFailureReport(const CopyResult& result)
{
    FailureReport report;
    report.operation = operationText(result.failure.operation);
    report.path = result.failure.path;
    report.error = result.failure.code;
    // Set even when zero, so text() still says how far the copies got.
    report.copied = result.copied;
    report.total = result.total;
    return report;
}

} // namespace kestrim

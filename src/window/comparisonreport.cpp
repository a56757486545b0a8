/*
 * Turns a failed comparison step into a report: the operation picks the Japanese wording, path and
 * error pass through, and the copy counts stay unset, so no progress sentence follows.
 */
#include "comparisonreport.h"

namespace kestrim {

FailureReport comparisonFailureReport(const ComparisonFailure& failure)
{
    FailureReport report;
    switch (failure.operation) {
    case ComparisonFailure::Operation::ProbeFile:
        report.operation = QStringLiteral("比較中のファイルの確認");
        break;
    case ComparisonFailure::Operation::FileSize:
        report.operation = QStringLiteral("比較中のファイルサイズの取得");
        break;
    }
    report.path = failure.path;
    report.error = failure.error;
    return report;
}

} // namespace kestrim

#include "failuremessage.h"

#include "qtpath/nativetext.h"

#include <cerrno>

namespace kestrim {

namespace {

QString stepText(Failure::Step step)
{
    using Step = Failure::Step;
    switch (step) {
    case Step::ReadFolder: return QStringLiteral("ディレクトリーの読み込み");
    case Step::LookUp: return QStringLiteral("ファイルの確認");
    case Step::CheckFolder: return QStringLiteral("フォルダーの確認");
    case Step::MakeFolder: return QStringLiteral("フォルダーの作成");
    case Step::FindInOther: return QStringLiteral("比較中のファイルの確認");
    case Step::ReadSize: return QStringLiteral("比較中のファイルサイズの取得");
    case Step::ReadSource: return QStringLiteral("コピー元のファイルの読み込み");
    case Step::WriteTarget: return QStringLiteral("コピー先のファイルの書き込み");
    case Step::None: break;
    }
    return QStringLiteral("処理");
}

struct Reason {
    std::errc condition;
    const char* text;
};

// In the order they are tried; the first whose meaning matches answers.
const Reason kReasons[] = {
    {std::errc::no_such_file_or_directory, "ファイルまたはフォルダーが見つかりません。"},
    {std::errc::not_a_directory, "フォルダーではありません。"},
    {std::errc::is_a_directory, "フォルダーです。ファイルではありません。"},
    {std::errc::permission_denied, "アクセスが拒否されました。"},
    {std::errc::operation_not_permitted, "アクセスが拒否されました。"},
    {std::errc::no_space_on_device, "ディスクの空き容量が足りません。"},
    {std::errc::read_only_file_system, "読み取り専用のドライブです。"},
    {std::errc::file_exists, "同じ名前のものが既にあります。"},
    {std::errc::filename_too_long, "パスまたはファイル名が長すぎます。"},
    {std::errc::too_many_symbolic_link_levels, "シンボリックリンクが循環しています。"},
    {std::errc::io_error, "入出力エラーが発生しました。"},
    {std::errc::device_or_resource_busy, "ファイルが使用中です。"},
    {std::errc::too_many_files_open, "開いているファイルが多すぎます。"},
    {std::errc::too_many_files_open_in_system, "開いているファイルが多すぎます。"},
    {std::errc::not_enough_memory, "メモリが足りません。"},
    {std::errc::file_too_large, "ファイルが大きすぎます。"},
    {std::errc::invalid_argument, "無効な引数です。"},
};

} // namespace

QString reasonText(const std::error_code& reason)
{
    if (reason == FileErrc::NotRegularFile)
        return QStringLiteral("通常のファイルではありません（パイプ、ソケットまたはデバイスです）。");
    if (reason == FileErrc::SourceChanged)
        return QStringLiteral("コピー中に元のファイルが変更されました。コピーは行われていません。");
#ifdef EDQUOT
    // A quota has no portable meaning of its own.
    if (reason.category() == std::generic_category() && reason.value() == EDQUOT)
        return QStringLiteral("ディスクの使用量の上限に達しました。");
#endif
    for (const Reason& known : kReasons) {
        if (reason == known.condition)
            return QString::fromUtf8(known.text);
    }
    return QString::fromLocal8Bit(reason.message());
}

QString failureMessage(const Failure& failure, std::optional<CopyCount> count,
                       const QString& operation)
{
    // A cancel is the user's own doing: only how far the copies got is news.
    if (failure.reason == std::errc::operation_canceled) {
        if (count) {
            return QStringLiteral("%1 個中 %2 個のファイルをコピーしたところで中止しました。")
                .arg(count->total)
                .arg(count->copied);
        }
        return QStringLiteral("中止しました。");
    }
    QString message = QStringLiteral("%1に失敗しました。\n\n%2\n\n理由: %3")
                          .arg(operation.isEmpty() ? stepText(failure.step) : operation,
                               displayText(failure.path),
                               reasonText(failure.reason));
    if (count) {
        message += QStringLiteral("\n\n%1 個中 %2 個のファイルをコピーしたところで中止しました。")
                       .arg(count->total)
                       .arg(count->copied);
    }
    return message;
}

} // namespace kestrim

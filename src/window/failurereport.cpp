/*
 * Builds the Japanese failure message: what failed, the path, the reason and, for copies, the
 * progress. text() takes its reason from reasonText(), which words the errors it knows and
 * otherwise falls back to the system's message.
 */
#include "failurereport.h"

#include "nativetext.h"

#include <cerrno>

namespace kestrim {

QString reasonText(const std::error_code& ec)
{
    if (ec == FileErrc::NotRegularFile)
        return QStringLiteral("通常のファイルではありません（パイプ、ソケットまたはデバイスです）。");
    // The cases are errno values, so codes of other categories, whose numbers may mean something
    // else, skip the switch.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        switch (ec.value()) {
        case ENOENT: return QStringLiteral("ファイルまたはフォルダーが見つかりません。");
        case ENOTDIR: return QStringLiteral("フォルダーではありません。");
        case EISDIR: return QStringLiteral("フォルダーです。ファイルではありません。");
        case EACCES:
        case EPERM: return QStringLiteral("アクセスが拒否されました。");
        case ENOSPC: return QStringLiteral("ディスクの空き容量が足りません。");
#ifdef EDQUOT
        case EDQUOT: return QStringLiteral("ディスクの使用量の上限に達しました。");
#endif
        case EROFS: return QStringLiteral("読み取り専用のドライブです。");
        case EEXIST: return QStringLiteral("同じ名前のものが既にあります。");
        case ENAMETOOLONG: return QStringLiteral("パスまたはファイル名が長すぎます。");
        case ELOOP: return QStringLiteral("シンボリックリンクが循環しています。");
        case EIO: return QStringLiteral("入出力エラーが発生しました。");
        case EBUSY: return QStringLiteral("ファイルが使用中です。");
        case EMFILE:
        case ENFILE: return QStringLiteral("開いているファイルが多すぎます。");
        case ENOMEM: return QStringLiteral("メモリが足りません。");
        case EFBIG: return QStringLiteral("ファイルが大きすぎます。");
        case EINVAL: return QStringLiteral("無効な引数です。");
        default: break;
        }
    }
    return QString::fromLocal8Bit(ec.message());
}

QString FailureReport::text() const
{
    // One arg() call fills all three places at once, so a path containing "%3" is not taken for a
    // placeholder.
    QString message = QStringLiteral("%1に失敗しました。\n\n%2\n\n理由: %3")
                          .arg(operation, displayText(path), reasonText(error));
    // Tests that the counts are present, not that they are above zero: 0 of 5 still reads 「5 個中 0
    // 個」.
    if (copied && total) {
        message += QStringLiteral("\n\n%1 個中 %2 個のファイルをコピーしたところで中止しました。")
                       .arg(*total)
                       .arg(*copied);
    }
    return message;
}

} // namespace kestrim

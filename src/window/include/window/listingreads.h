#pragma once

#include "fs/directorylisting.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace kestrim {

/// What one read of a folder for a file list found: the listing, the name to
/// select in it (empty for none), or why it could not be read.
struct ListingRead {
    DirectoryListing listing{DirectoryListing::Filter::AllFiles};
    Path selected;
    Failure failure;
};

/// The reads of one file list's folder, made off the window's thread.
///
/// Requests come one after another, as the user types; the list ends where
/// reading them one at a time on the window's thread would have left it: on
/// the newest request that read its folder, or where it was when none did.
/// The newest request is read first; an older one is read (or its result
/// taken) only when every newer one has failed, so a listing that a newer
/// request supersedes is never shown, not even for a moment. A read cannot
/// be interrupted in the system: one no longer wanted runs to its end on its
/// own and its result is dropped, and at most `kReadsAtOnce` reads of one
/// list run at a time, also when old ones hang on a folder that no longer
/// answers.
class ListingReads : public QObject {
    Q_OBJECT
public:
    /// How many reads of one list may run at once.
    static constexpr int kReadsAtOnce = 2;

    /// Reads a folder; runs on a worker thread and touches nothing of the
    /// window.
    using Read = std::function<ListingRead()>;
    /// Told, on the window's thread, how the request's own read ended, once
    /// the list has settled with it as the newest request.
    using Settled = std::function<void(const Failure&)>;

    explicit ListingReads(QObject* parent = nullptr);

    /// Asks for `read`, newer than every request before it.
    void request(Read read, Settled settled = {});

    /// Whether requests wait for their reads: the list shows an older
    /// listing than it will.
    bool reading() const { return !requests_.empty(); }

signals:
    /// The first request since the list last settled.
    void started();
    /// The list has settled: `read` is the listing it now shows, for the
    /// receiver to take, or null when every request failed and the list
    /// stays as it was. Comes before the newest request's `Settled` runs,
    /// and before finished().
    void apply(kestrim::ListingRead* read);
    /// Every request is done; reading() is false.
    void finished();

private:
    struct Request;
    void advance();
    void begin(const std::shared_ptr<Request>& request);
    void settle(const std::shared_ptr<Request>& applied);

    // Oldest first, every request since the list last settled.
    std::vector<std::shared_ptr<Request>> requests_;
    // Reads of this list under way, also those no longer wanted.
    int running_ = 0;
};

/// Waits until every listing read under way has returned, of any list, also
/// those whose result is dropped.
void WaitForListingReads();

} // namespace kestrim

#include "window/listingreads.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace kestrim {

namespace {

// Never deleted: a pool waits for its threads when it goes, and a read held
// in the system by a folder that no longer answers must not hold the
// program's end. Two lists with their reads at once.
QThreadPool& listingPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2 * ListingReads::kReadsAtOnce);
        return made;
    }();
    return *pool;
}

} // namespace

struct ListingReads::Request {
    enum class State { Waiting, Reading, Done };
    Read read;
    Settled settled;
    State state = State::Waiting;
    // Written by the worker; read on the window's thread once it is done.
    std::shared_ptr<ListingRead> result = std::make_shared<ListingRead>();
};

ListingReads::ListingReads(QObject* parent)
    : QObject(parent)
{
}

void ListingReads::request(Read read, Settled settled)
{
    auto request = std::make_shared<Request>();
    request->read = std::move(read);
    request->settled = std::move(settled);
    requests_.push_back(std::move(request));
    if (requests_.size() == 1)
        emit started();
    advance();
}

// From the newest request down: the first that read its folder is the one
// the list shows; a failed one gives way to the one before it; one still
// reading, or not yet read, is waited for.
void ListingReads::advance()
{
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        const std::shared_ptr<Request>& request = *it;
        switch (request->state) {
        case Request::State::Done:
            if (!request->result->failure)
                return settle(request);
            continue;
        case Request::State::Waiting:
            if (running_ < kReadsAtOnce)
                begin(request);
            return;
        case Request::State::Reading:
            return;
        }
    }
    settle(nullptr);
}

void ListingReads::begin(const std::shared_ptr<Request>& request)
{
    request->state = Request::State::Reading;
    ++running_;
    // The watcher dies with the list: a read that outlives the window is
    // dropped, and what the worker runs holds nothing of it.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        --running_;
        request->state = Request::State::Done;
        // A request no longer wanted only frees its place.
        if (!requests_.empty())
            advance();
    });
    watcher->setFuture(QtConcurrent::run(&listingPool(),
                                         [read = request->read, result = request->result] {
                                             *result = read();
                                         }));
}

void ListingReads::settle(const std::shared_ptr<Request>& applied)
{
    const std::vector<std::shared_ptr<Request>> done = std::exchange(requests_, {});
    emit apply(applied ? applied->result.get() : nullptr);
    const std::shared_ptr<Request>& newest = done.back();
    if (newest->settled)
        newest->settled(newest->result->failure);
    emit finished();
}

void WaitForListingReads()
{
    listingPool().waitForDone();
}

} // namespace kestrim

#include "foundation/BackgroundWork.h"

namespace vellumo {

namespace {

bool hasEnded(const std::shared_future<void>& ended)
{
    return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

BackgroundWork::~BackgroundWork()
{
    std::list<Piece> pieces;
    {
        std::lock_guard lock(mutex_);
        pieces.swap(pieces_);
    }
    for (Piece& piece : pieces)
        piece.thread.request_stop();
    pieces.clear(); // joins
}

void BackgroundWork::waitForAll()
{
    std::list<Piece> pieces;
    {
        std::lock_guard lock(mutex_);
        pieces.swap(pieces_);
    }
    // Joined by hand: destroying a jthread would first ask it to stop.
    for (Piece& piece : pieces)
        if (piece.thread.joinable())
            piece.thread.join();
}

std::vector<BackgroundWork::Overrun> BackgroundWork::waitForAll(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::list<Piece> pieces;
    {
        std::lock_guard lock(mutex_);
        pieces.swap(pieces_);
    }
    std::list<Piece> running;
    for (auto it = pieces.begin(); it != pieces.end();) {
        auto next = std::next(it);
        if (it->ended.wait_until(deadline) == std::future_status::ready) {
            // The body has returned; the join only waits for the thread's last instructions.
            if (it->thread.joinable()) it->thread.join();
        } else {
            running.splice(running.end(), pieces, it);
        }
        it = next;
    }
    std::vector<Overrun> overruns;
    const auto now = Clock::now();
    for (const Piece& piece : running) overruns.push_back(Overrun{piece.label, now - piece.started});
    // Back in front of whatever started meanwhile, so the list stays oldest first.
    std::lock_guard lock(mutex_);
    pieces_.splice(pieces_.begin(), running);
    return overruns;
}

void BackgroundWork::launch(std::function<void(std::stop_token)> body, std::string label)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> endedFuture = ended->get_future().share();
    std::list<Piece> done;
    std::lock_guard lock(mutex_);
    // Pieces that ended are joined here, so the list holds only running ones.
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        auto next = std::next(it);
        if (hasEnded(it->ended))
            done.splice(done.end(), pieces_, it);
        it = next;
    }
    pieces_.push_back(Piece{std::jthread([body = std::move(body), ended](std::stop_token token) {
                                body(std::move(token));
                                ended->set_value();
                            }),
                            std::move(endedFuture), std::move(label), Clock::now()});
}

} // namespace vellumo

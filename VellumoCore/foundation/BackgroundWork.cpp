#include "foundation/BackgroundWork.h"

namespace vellumo {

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

void BackgroundWork::launch(std::function<void(std::stop_token)> body)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::list<Piece> done;
    std::lock_guard lock(mutex_);
    // Pieces that ended are joined here, so the list holds only running ones.
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        auto next = std::next(it);
        if (*it->finished)
            done.splice(done.end(), pieces_, it);
        it = next;
    }
    pieces_.push_back(Piece{std::jthread([body = std::move(body), finished](std::stop_token token) {
                                body(std::move(token));
                                *finished = true;
                            }),
                            finished});
}

} // namespace vellumo

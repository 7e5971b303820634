/*
 * Passes pieces from the owner to one worker through a queue. A single condition variable serves
 * both sides: the worker waits for pieces, the owner for an idle worker. Hashing runs with the
 * mutex released, and busy_ then reserves hash_ for the worker.
 */
#include "services/background_hash.h"

#include <new>
#include <system_error>

BackgroundHash::~BackgroundHash() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // With the queue emptied, the worker ends after the piece in hand instead of hashing the
        // rest.
        pending_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

bool BackgroundHash::Begin(certstore::DigestAlgorithm algorithm) {
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread(&BackgroundHash::Work, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    Abandon();
    hash_.Restart(algorithm);
    return true;
}

void BackgroundHash::Add(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    {
        std::lock_guard lock(mutex_);
        // A piece that follows the last one in memory joins it: the worker
        // then takes all that arrived while it was busy in one go.
        if (!pending_.empty() && pending_.back().data + pending_.back().size == data) {
            // 500 bytes at address 1000 and then 300 at 1500 become one piece of 800.
            pending_.back().size += size;
        } else {
            pending_.push_back(Piece{data, size});
        }
    }
    changed_.notify_all();
}

void BackgroundHash::Settle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the worker removes a piece before hashing it, setting busy_
    // under the same lock.
    changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

const certstore::ContentHash& BackgroundHash::Finish() {
    Settle();
    return hash_;
}

void BackgroundHash::Abandon() {
    {
        std::unique_lock lock(mutex_);
        pending_.clear();
        changed_.wait(lock, [this] { return !busy_; });
    }
    hash_.Restart();
}

void BackgroundHash::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, and nothing left
        const Piece piece = pending_.front();
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        hash_.Update(piece.data, piece.size);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

#include "reader/import/read_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "reader/import/mapped_file.h"

namespace quib {
namespace {

// Slots of the ring: with the hysteresis below the helper is woken about
// once per thousand messages.
constexpr std::uint64_t kSlots = 2048;
// Messages are published (and slots given back) this many at a time.
constexpr std::uint64_t kHandOver = 32;
// Bytes of messages in the ring beyond which the helper waits (a few
// large messages fill it long before the slots run out).
constexpr std::uint64_t kRingBytes = 4 << 20;
// A slot's copy keeps at most this much room once its message is done.
constexpr std::size_t kKeptCopy = 256 << 10;
// The helper maps the file this much at a time ahead of itself.
constexpr std::uint64_t kPrefetchBytes = 2 << 20;
// It gives pages back at least this much at a time, keeping this much
// behind the message the reader took last: the spool writes articles from
// the mapping a little (at most five megabytes, its queued batches and the
// one it gathers) after they were stored, and should not fault them in
// again.
constexpr std::uint64_t kReleaseStep = 1 << 20;
constexpr std::uint64_t kReleaseLag = 6 << 20;

}  // namespace

struct ReadAhead::Shared {
    Shared(MessageFormat format, MappedFile& f, ReadFields r)
        : splitter(format, f.bytes()), file(f), read(r), slots(kSlots) {}

    MessageSplitter splitter;  // the helper's alone until `done`
    MappedFile& file;
    ReadFields read;
    std::vector<SplitMessage> slots;
    std::uint64_t prefetched = 0, released = 0;

    // Under the mutex: messages (and their bytes) put in the ring and taken
    // out of it, counted from the start of the file.
    std::mutex mutex;
    std::condition_variable helperWake, readerWake;
    std::uint64_t published = 0, publishedBytes = 0;
    std::uint64_t consumed = 0, consumedBytes = 0, consumedEnd = 0;
    bool done = false, stop = false;
    bool helperWaiting = false, readerWaiting = false;

    // The reader's own: the message handed out last (index), and how far
    // the published run it takes from reaches.
    std::uint64_t taken = 0, takenBytes = 0, takenEnd = 0, available = 0, lastSync = 0;
    bool holding = false;

    pthread_t thread{};
    bool started = false;

    // The next message into `slot`; false at the end or at damage.
    bool fill(SplitMessage& slot) {
        if (slot.copy.capacity() > kKeptCopy) std::string().swap(slot.copy);
        std::string_view message;
        if (!splitter.next(message, slot.copy)) return false;
        slot.bytes = message;
        slot.offset = splitter.messageOffset();
        slot.end = splitter.position();
        if (read == ReadFields::News) readArticleFields(message, slot.fields);
        prefetched = std::max(prefetched, splitter.position());  // past a long message
        if (splitter.position() + kPrefetchBytes / 2 > prefetched) {
            file.prefetch(prefetched, kPrefetchBytes);
            prefetched += kPrefetchBytes;
        }
        return true;
    }

    void release(std::uint64_t storedEnd) {
        if (storedEnd > released + kReleaseLag + kReleaseStep) {
            released = storedEnd - kReleaseLag;
            file.release(released);
        }
    }

    // Whether the helper may fill another slot, seen from what the reader
    // has given back; `slack` asks for that much room more (half the ring
    // when deciding to wake up, so that wake-ups stay rare).
    static bool hasRoom(std::uint64_t produced, std::uint64_t bytes, std::uint64_t consumedNow,
                        std::uint64_t consumedBytesNow, std::uint64_t slackSlots, std::uint64_t slackBytes) {
        if (produced == consumedNow) return true;  // one message always fits, however large
        return produced - consumedNow + slackSlots < kSlots && bytes - consumedBytesNow + slackBytes < kRingBytes;
    }

    void help() {
        std::uint64_t produced = 0, bytes = 0;
        std::uint64_t seenConsumed = 0, seenConsumedBytes = 0, seenEnd = 0;
        for (;;) {
            release(seenEnd);
            if (!hasRoom(produced, bytes, seenConsumed, seenConsumedBytes, 0, 0)) {
                std::unique_lock<std::mutex> lock(mutex);
                publishLocked(produced, bytes);
                while (!stop && !hasRoom(produced, bytes, consumed, consumedBytes, kSlots / 2, kRingBytes / 2)) {
                    helperWaiting = true;
                    helperWake.wait(lock);
                }
                helperWaiting = false;
                if (stop) return;
                seenConsumed = consumed;
                seenConsumedBytes = consumedBytes;
                seenEnd = consumedEnd;
            }
            SplitMessage& slot = slots[produced % kSlots];
            if (!fill(slot)) break;
            ++produced;
            bytes += slot.bytes.size();
            if (produced % kHandOver == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop) return;
                publishLocked(produced, bytes);
                seenConsumed = consumed;
                seenConsumedBytes = consumedBytes;
                seenEnd = consumedEnd;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        publishLocked(produced, bytes);
        done = true;
        readerWake.notify_one();
    }

    void publishLocked(std::uint64_t produced, std::uint64_t bytes) {
        published = produced;
        publishedBytes = bytes;
        if (readerWaiting) readerWake.notify_one();
    }

    static void* main(void* self) {
        static_cast<Shared*>(self)->help();
        return nullptr;
    }

    const SplitMessage* next() {
        if (holding) {
            const SplitMessage& done = slots[taken % kSlots];
            takenBytes += done.bytes.size();
            takenEnd = done.end;
            ++taken;
            holding = false;
        }
        if (!started) {
            // No helper: split here, one message at a time.
            release(takenEnd);
            if (!fill(slots[0])) return nullptr;
            takenEnd = slots[0].end;
            return &slots[0];
        }
        if (taken == available || taken - lastSync >= kHandOver) {
            std::unique_lock<std::mutex> lock(mutex);
            consumed = taken;
            consumedBytes = takenBytes;
            consumedEnd = takenEnd;
            lastSync = taken;
            if (helperWaiting &&
                hasRoom(published, publishedBytes, consumed, consumedBytes, kSlots / 2, kRingBytes / 2))
                helperWake.notify_one();
            while (published == taken && !done) {
                readerWaiting = true;
                readerWake.wait(lock);
            }
            readerWaiting = false;
            available = published;
            if (available == taken) return nullptr;
        }
        holding = true;
        return &slots[taken % kSlots];
    }
};

ReadAhead::ReadAhead(MessageFormat format, MappedFile& file, ReadFields fields)
    : shared_(std::make_unique<Shared>(format, file, fields)) {
    shared_->started = ::pthread_create(&shared_->thread, nullptr, &Shared::main, shared_.get()) == 0;
}

ReadAhead::~ReadAhead() {
    if (!shared_->started) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->helperWake.notify_one();
    ::pthread_join(shared_->thread, nullptr);
}

const SplitMessage* ReadAhead::next() { return shared_->next(); }

const std::string& ReadAhead::damage() const { return shared_->splitter.damage(); }

}  // namespace quib

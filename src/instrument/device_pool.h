// The attenuators that the server's connections have chosen: opened when a command needs one,
// closed when it is unplugged or when no connection has it chosen any more, and what this server
// last wrote to each, since the device reports nothing back. Each open attenuator has a writer
// of its own (device/attenuator_writer.h), the only one to write its handle, so that a device
// that stalls a transfer holds up only the writes to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/attenuator_writer.h"
#include "device/device_aliases.h"
#include "device/device_selection.h"

namespace scpi {

/// What the server last wrote successfully to one attenuator. Empty before the first write,
/// after a failed write (the device's state is then unknown) and after the device was unplugged.
struct WrittenState {
    std::optional<int> level;
    std::optional<int> stepCount;
    std::optional<bool> switching;
};

class DevicePool;

/// One connection's hold on a chosen attenuator. While any binding of a device lives, the pool
/// may keep it open; a binding goes stale when the device is unplugged.
class DeviceBinding {
public:
    ~DeviceBinding();
    DeviceBinding(const DeviceBinding&) = delete;
    DeviceBinding& operator=(const DeviceBinding&) = delete;

    /// The device as it was listed when chosen.
    const AttachedAttenuator& Device() const { return m_device; }
    const std::string& Path() const { return *m_device.path; }

    /// False once the device was unplugged after the binding was made.
    bool Current() const;

    /// Set on the pool's thread once the device is unplugged; read from any thread, as a
    /// sequence's engine reads it between steps.
    std::shared_ptr<const std::atomic<bool>> UnpluggedFlag() const { return m_unplugged; }

private:
    friend class DevicePool;
    DeviceBinding(DevicePool& pool, std::wstring key, AttachedAttenuator device,
                  std::uint64_t generation, std::shared_ptr<const std::atomic<bool>> unplugged,
                  std::string origin);

    DevicePool& m_pool;
    std::wstring m_key;
    AttachedAttenuator m_device;
    std::uint64_t m_generation;
    std::shared_ptr<const std::atomic<bool>> m_unplugged;
    std::string m_origin;
};

/// How a write through the pool ended; `detail` says what failed, with the path.
struct DeviceWriteOutcome {
    bool ok = false;
    /// The device was gone: unplugged, or no longer attached when it was to be opened again.
    bool unplugged = false;
    /// Never tried: the write's `before` said no when its turn came (its sequence stopped).
    bool withdrawn = false;
    std::string detail;
    /// Around the library call, as the writer timed it; unset when the write was never tried.
    SteadyTime start;
    SteadyTime end;
};

/// What a write sets: the report it makes and the value the pool records.
enum class Setting { Level, StepCount, Switching };

/// One write through the pool as it ended, for the state record and the server's events.
struct WriteNote {
    std::optional<std::string> serial;
    std::string path;
    Setting setting = Setting::Level;
    int value = 0;
    /// Written by the restore of a recorded state as the device appeared.
    bool restore = false;
    /// Who asked: the peer address, "sequence <peer>", or "restore".
    std::string origin;
    DeviceWriteOutcome result;
};

/// Hands a task to the loop that owns the pool, from any thread; it must not run it at once.
using CompletionPost = std::function<void(std::function<void()> task)>;

class DevicePool {
public:
    DevicePool();
    DevicePool(const DevicePool&) = delete;
    DevicePool& operator=(const DevicePool&) = delete;
    ~DevicePool();

    /// Binds to the listed `device`, which must have a readable path (the pool knows devices by
    /// their paths, as the device notifications name them). The binding's writes are from
    /// `origin` (a peer address, "sequence <peer>") as the write listener hears them.
    std::unique_ptr<DeviceBinding> Bind(const AttachedAttenuator& device, std::string origin = {});

    /// With a post, writes complete on the pool's loop: the writer's completion is handed to
    /// `post`. Without one (empty, as at first), Write waits for its writer. An empty post set
    /// while writes are under way drops their completions: their callers are gone.
    void SetCompletionPost(CompletionPost post);

    using WriteDone = std::function<void(const DeviceWriteOutcome&)>;

    /// Opens the device first when it is not open and posts one report to its writer; on
    /// success the value is recorded. A failed write forgets the recorded value and closes the
    /// device once its writer is idle, so that a later command opens it afresh. `done` runs
    /// once, on the pool's thread: before Write returns when nothing was posted (the device is
    /// unplugged or does not open) or there is no completion post, otherwise through the post.
    /// A write cancelled because its device was closed fails.
    void Write(const DeviceBinding& binding, Setting setting, int value, WriteDone done);
    /// The same with `before` run on the device's writer thread at the write's turn, as
    /// AttenuatorWriter::Post runs it: a sequence's write handed on ahead waits there for its
    /// time. A write it withdraws changes nothing, is told to no listener, and ends withdrawn.
    void Write(const DeviceBinding& binding, Setting setting, int value,
               AttenuatorWriter::Before before, WriteDone done);

    using WritesDone = std::function<void(const std::vector<DeviceWriteOutcome>& results)>;

    /// One report to each of `bindings`' devices, handed to their writers one right after the
    /// other once every one of them is open, so that they move together. `done` runs once, as
    /// for Write, when every write has ended, with the results in the bindings' order.
    void WriteTogether(const std::vector<const DeviceBinding*>& bindings, Setting setting,
                       int value, WritesDone done);

    /// Hears of every write as it ends, successful or not, before its caller does.
    void SetWriteListener(std::function<void(const WriteNote&)> listener);
    /// Hears of every sequence letting go of its device.
    void SetSequenceEnded(std::function<void()> ended);

    /// The recorded state to write to a device as it appears; nullopt for none.
    using RestoreLookup = std::function<std::optional<WrittenState>(const AttachedAttenuator&)>;
    /// With a lookup, every device is given its recorded state once per plug-in, before any
    /// write of a connection: at its arrival, at RestoreAttached, or else at the first write
    /// that opens it. Empty (as at first): nothing is restored.
    void SetRestore(RestoreLookup lookup);
    /// Restores every attached attenuator not yet restored (the server's start).
    void RestoreAttached();

    /// Hands `task` to the pool's loop from any thread, once the server has set its completion
    /// post; false (and the task dropped) when there is none, as before the server runs and
    /// after it has gone. The function may outlive the pool.
    std::function<bool(std::function<void()> task)> LoopPost() const;
    /// True while a completion post is set: the pool's loop runs.
    bool HasLoop() const;

    /// A timed sequence holds the binding's device: level commands from any connection are
    /// refused until it lets go. False when one holds it already.
    bool ClaimForSequence(const DeviceBinding& binding);
    void ReleaseSequence(const DeviceBinding& binding);
    bool SequenceRunning(const DeviceBinding& binding) const;

    /// What the server last wrote to the binding's device.
    WrittenState Written(const DeviceBinding& binding) const;
    /// The same for the device at `path`, bound or not: the pool keeps what was written to a
    /// device until it is unplugged.
    WrittenState WrittenTo(const std::string& path) const;

    /// A device-interface removal named `name`: the device of that path is closed, what was
    /// written to it is forgotten and its bindings go stale.
    void OnDeviceRemoved(const std::wstring& name);

    /// A device-interface arrival: an enumeration may now find what it did not.
    void OnDeviceArrived(const std::wstring& name);

    /// The device events announce arrivals as well as removals (see DeviceEpoch).
    void FollowArrivals() { m_followsArrivals = true; }

    /// Changes with every device event and every failed write, so that a choice which found no
    /// device need not enumerate again while it stays the same. Nullopt unless arrivals are
    /// announced: then nothing tells that the attached devices are still the same.
    std::optional<std::uint64_t> DeviceEpoch() const;

    /// Devices open at present, for tests and the server's bookkeeping.
    std::size_t OpenCount() const;

    /// The names sessions may choose attenuators by (DEVice:SELect, DEVice:SELect:SERial), set
    /// before the first session starts.
    void SetAliases(DeviceAliases aliases) { m_aliases = std::move(aliases); }
    const DeviceAliases& Aliases() const { return m_aliases; }

private:
    friend class DeviceBinding;

    struct Entry {
        std::size_t bindings = 0;
        std::uint64_t generation = 0;
        std::unique_ptr<AttenuatorConnection> connection;  // open while set
        std::unique_ptr<AttenuatorWriter> writer;  // set with the connection; goes before it
        WrittenState written;
        bool failed = false;          // a write failed: to be closed once the writer is idle
        bool restoreChecked = false;  // since the device's latest plug-in
        // This generation's unplugging, shared with its bindings.
        std::shared_ptr<std::atomic<bool>> unplugged = std::make_shared<std::atomic<bool>>(false);
    };

    // Shared with the writers' completions, which may outlive the pool's loop or the pool.
    struct Completions {
        std::mutex mutex;
        CompletionPost post;         // guarded by the mutex
        DevicePool* pool = nullptr;  // the pool's thread only; null once the pool is gone
    };

    struct PendingWrite {
        std::wstring key;
        std::uint64_t generation;
        std::string path;
        Setting setting;
        int value;
        WriteDone done;
        std::optional<std::string> serial;
        std::string origin;
        bool restore = false;
        AttenuatorWriter::Before before;
    };

    /// Opens the entry's device when it is not open. Empty on success, else why not.
    std::string OpenEntry(Entry& entry, const AttachedAttenuator& device);
    /// Posts the write to the entry's open writer.
    void Post(Entry& entry, std::shared_ptr<PendingWrite> write);
    /// Writes the recorded state of `device` once per plug-in, when there is a lookup.
    void RestoreIfDue(const std::wstring& key, Entry& entry, const AttachedAttenuator& device);
    /// Tells the listener, then the caller.
    void Finish(const PendingWrite& write, const DeviceWriteOutcome& result);
    void Complete(const PendingWrite& write, const WriteOutcome& outcome);
    std::shared_ptr<PendingWrite> Pending(const DeviceBinding& binding, Setting setting, int value,
                                          WriteDone done) const;
    /// Opens the binding's device when it is not open, its recorded state restored first when
    /// due, and gives `write` the device's generation. The result of the write that cannot be
    /// made, or nullopt once the device's writer can take it.
    std::optional<DeviceWriteOutcome> Prepare(const DeviceBinding& binding, PendingWrite& write);
    /// Closes a device that is open and no longer needed (no binding, or a failed write) once
    /// its writer is idle.
    void CloseIfDone(Entry& entry);
    static void Close(Entry& entry);
    void Unbind(const std::wstring& key);

    std::shared_ptr<Completions> m_completions = std::make_shared<Completions>();
    std::map<std::wstring, Entry> m_entries;
    std::map<std::wstring, bool> m_sequences;  // the devices a sequence holds, by key
    std::uint64_t m_nextGeneration = 1;
    std::uint64_t m_epoch = 0;
    bool m_followsArrivals = false;
    std::function<void(const WriteNote&)> m_listener;
    std::function<void()> m_sequenceEnded;
    RestoreLookup m_restore;
    DeviceAliases m_aliases;
};

}  // namespace scpi

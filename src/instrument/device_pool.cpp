/*
 * Shares one open connection and writer per device among the bindings to it, and remembers what
 * was last written. A write is checked against its binding's generation, opens the device if need
 * be, queues in the device's writer and comes back through Complete, which updates the remembered
 * state and tells the listener and then the caller. Entries are keyed by normalised path, and
 * their generation changes at each unplugging, so old bindings and late completions cannot touch a
 * device plugged in later. Only the completion hook is under a lock: the pool's calls and the
 * posted tasks must share one thread.
 */
#include "instrument/device_pool.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <future>
#include <utility>

#include "base/text.h"
#include "device/device_path.h"
#include "device/output_reports.h"
#include "device/value_ranges.h"
#include "instrument/choice_detail.h"

namespace scpi {

namespace {

// Paths from listings and names from device notifications both go through DevicePathKey, so that
// they meet in the same entry.
std::wstring KeyOf(const std::string& path) {
    return DevicePathKey(MultiByteToWide(path.c_str()));
}

// Switching leaves the switch and is handled by the final return, which gives every path a value;
// any value but 0 counts as on.
OutputReport ReportOf(Setting setting, int value) {
    switch (setting) {
        case Setting::Level:
            return MakeLevelReport(value);
        case Setting::StepCount:
            return MakeStepPatternReport(value);
        case Setting::Switching:
            break;
    }
    return MakeSwitchingReport(value != 0);
}

void Record(WrittenState& written, Setting setting, int value) {
    switch (setting) {
        case Setting::Level:
            written.level = value;
            return;
        case Setting::StepCount:
            written.stepCount = value;
            return;
        case Setting::Switching:
            written.switching = value != 0;
            return;
    }
}

// A device node that exists and still does not open is most often one the service manager's
// device policy keeps out: systemd resolves DeviceAllow=char-hidraw from the device numbers the
// kernel knew when the service started, which lack hidraw's until the hid module is loaded.
std::string DevicePolicyNote(const AttachedAttenuator& device) {
#ifndef _WIN32
    // stat follows symbolic links, so a link to a character device counts as well. Without a path
    // or a node there the policy is not suspected and the note stays empty.
    struct stat node {};
    if (device.path && stat(device.path->c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
        return " The device node exists: the service's device policy (DeviceAllow=) may keep it "
               "out, as when the service started before the kernel's hid module was loaded; "
               "restarting the service admits it.";
    }
#else
    (void)device;
#endif
    return {};
}

}  // namespace

DeviceBinding::DeviceBinding(DevicePool& pool, std::wstring key, AttachedAttenuator device,
                             std::uint64_t generation,
                             std::shared_ptr<const std::atomic<bool>> unplugged, std::string origin)
    : m_pool(pool),
      m_key(std::move(key)),
      m_device(std::move(device)),
      m_generation(generation),
      m_unplugged(std::move(unplugged)),
      m_origin(std::move(origin)) {}

// Gives back the count Bind took. The binding holds the pool by reference, so it must go before
// the pool does.
DeviceBinding::~DeviceBinding() {
    m_pool.Unbind(m_key);
}

// False once the device was unplugged, even if one is back at the same path: a binding made at
// generation 3 does not match an entry that moved on to 4.
bool DeviceBinding::Current() const {
    const auto it = m_pool.m_entries.find(m_key);
    return it != m_pool.m_entries.end() && it->second.generation == m_generation;
}

// Writers' callbacks share ownership of m_completions, not of the pool, and reach the pool through
// this pointer; the destructor clears it for tasks that run later.
DevicePool::DevicePool() {
    m_completions->pool = this;
}

DevicePool::~DevicePool() {
    // Completions of the writes under way are dropped from here on: nobody is left to hear them,
    // and the loop they would be posted to may be gone.
    {
        // The lock is let go before the entries are closed below. Closing waits for a write under
        // way, and that write's callback takes this same mutex.
        const std::lock_guard lock(m_completions->mutex);
        m_completions->post = nullptr;
    }
    m_completions->pool = nullptr;
    for (auto& [key, entry] : m_entries) {
        Close(entry);
    }
}

void DevicePool::SetCompletionPost(CompletionPost post) {
    const std::lock_guard lock(m_completions->mutex);
    m_completions->post = std::move(post);
}

// Binding only counts; the device is opened by the first write. Null for a device without a path,
// which could not be found again.
std::unique_ptr<DeviceBinding> DevicePool::Bind(const AttachedAttenuator& device,
                                                std::string origin) {
    if (!device.path) {
        return nullptr;
    }
    std::wstring key = KeyOf(*device.path);
    Entry& entry = m_entries[key];
    // Generation 0 marks an entry that operator[] has just made. Existing entries keep theirs, so
    // all bindings made between two unpluggings share one generation.
    if (entry.generation == 0) {
        entry.generation = m_nextGeneration++;
    }
    ++entry.bindings;
    return std::unique_ptr<DeviceBinding>(new DeviceBinding(
        *this, std::move(key), device, entry.generation, entry.unplugged, std::move(origin)));
}

void DevicePool::Unbind(const std::wstring& key) {
    const auto it = m_entries.find(key);
    // The entry may be gone, and a count of 0 must not be lowered further.
    if (it == m_entries.end() || it->second.bindings == 0) {
        return;
    }
    --it->second.bindings;
    CloseIfDone(it->second);
}

void DevicePool::Close(Entry& entry) {
    // The writer first: it waits for the write under way, which uses the handle.
    entry.writer.reset();
    entry.connection.reset();
    entry.failed = false;
}

// Closes an open device when nobody is bound to it or a write to it failed, but only with an empty
// queue. It is called after each event that can make this true: an unbind, a completion, a restore
// and the start of a new write.
void DevicePool::CloseIfDone(Entry& entry) {
    // A write under way keeps its device open: closing now would hold the loop until the
    // transfer ends, which a stalled device makes seconds. Its completion looks again.
    if (entry.writer && (entry.bindings == 0 || entry.failed) && entry.writer->Pending() == 0) {
        Close(entry);
    }
}

// The generation stays 0 here; Prepare fills it in once the binding has proved current.
std::shared_ptr<DevicePool::PendingWrite> DevicePool::Pending(const DeviceBinding& binding,
                                                              Setting setting, int value,
                                                              WriteDone done) const {
    return std::make_shared<PendingWrite>(PendingWrite{binding.m_key,
                                                       0,
                                                       binding.Path(),
                                                       setting,
                                                       value,
                                                       std::move(done),
                                                       binding.Device().serial,
                                                       binding.m_origin,
                                                       false,
                                                       {}});
}

void DevicePool::Write(const DeviceBinding& binding, Setting setting, int value, WriteDone done) {
    Write(binding, setting, value, {}, std::move(done));
}

void DevicePool::Write(const DeviceBinding& binding, Setting setting, int value,
                       AttenuatorWriter::Before before, WriteDone done) {
    std::shared_ptr<PendingWrite> write = Pending(binding, setting, value, std::move(done));
    write->before = std::move(before);
    // A write that cannot be made is told at once, so done may run before Write returns. It also
    // does so when no completion post is set.
    if (std::optional<DeviceWriteOutcome> failed = Prepare(binding, *write)) {
        Finish(*write, *failed);
        return;
    }
    // Prepare has found the binding current, so the entry exists and at() does not throw.
    Post(m_entries.at(binding.m_key), std::move(write));
}

// Results keep the order of the bindings, and done runs once, after the last of them. With three
// bindings of which the second cannot be opened, pending starts at 3, the first and third are
// posted, the second is told as failed, and whichever ends last brings the count to 0.
void DevicePool::WriteTogether(const std::vector<const DeviceBinding*>& bindings, Setting setting,
                               int value, WritesDone done) {
    struct Join {
        std::vector<DeviceWriteOutcome> results;
        std::size_t pending = 0;
        WritesDone done;
    };
    auto join = std::make_shared<Join>();
    join->results.resize(bindings.size());
    // The full count is set before any write starts; counting up as they are posted would let an
    // early completion reach 0 and call done too soon.
    join->pending = bindings.size();
    join->done = std::move(done);
    // With no bindings no completion would ever count down, so done is called here with an empty
    // list.
    if (bindings.empty()) {
        join->done(join->results);
        return;
    }
    // Every device is opened first: an open takes the library far longer than a post.
    std::vector<std::shared_ptr<PendingWrite>> writes;
    std::vector<std::optional<DeviceWriteOutcome>> failed;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        writes.push_back(
            Pending(*bindings[i], setting, value, [join, i](const DeviceWriteOutcome& result) {
                join->results[i] = result;
                if (--join->pending == 0) {
                    join->done(join->results);
                }
            }));
        failed.push_back(Prepare(*bindings[i], *writes[i]));
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (!failed[i]) {
            Post(m_entries.at(bindings[i]->m_key), writes[i]);
        }
    }
    // The writes that cannot be made are told after the others are under way.
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (failed[i]) {
            Finish(*writes[i], *failed[i]);
        }
    }
}

// Makes the binding's device ready for a post. None means ready; a value is the outcome to report
// instead, marked unplugged when the device is gone and with only a detail when it would not open.
std::optional<DeviceWriteOutcome> DevicePool::Prepare(const DeviceBinding& binding,
                                                      PendingWrite& write) {
    DeviceWriteOutcome result;
    if (!binding.Current()) {
        result.unplugged = true;
        result.detail = binding.Path() + " was unplugged";
        return result;
    }
    Entry& entry = m_entries.at(binding.m_key);
    write.generation = entry.generation;
    // Drops a connection whose last write failed, provided its queue is empty, so that this write
    // starts on a freshly opened one.
    CloseIfDone(entry);
    if (!entry.connection) {
        // The enumeration index is looked up afresh: the one of the binding's listing may
        // belong to another device by now.
        const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), {binding.Path(), {}, {}});
        if (chosen.error != ChoiceError::None) {
            result.unplugged = true;
            result.detail = binding.Path() + " is not attached";
            return result;
        }
        result.detail = OpenEntry(entry, chosen.device);
        if (!result.detail.empty()) {
            return result;
        }
        // The recorded state goes first: the writer takes reports in order.
        RestoreIfDue(binding.m_key, entry, chosen.device);
    }
    return std::nullopt;
}

// Returns an empty string when the device is open, already or now, and the reason otherwise. The
// entry is changed only after the open succeeded, so a failure leaves it closed.
std::string DevicePool::OpenEntry(Entry& entry, const AttachedAttenuator& device) {
    if (entry.connection) {
        return {};
    }
    auto connection = std::make_unique<AttenuatorConnection>();
    const AttenuatorConnection::OpenError error = connection->Open(device);
    // A changed listing says nothing about access rights, so the device policy note is left off.
    if (error == AttenuatorConnection::OpenError::Changed) {
        return OpenDetail(error, device);
    }
    if (error != AttenuatorConnection::OpenError::None) {
        return OpenDetail(error, device) + DevicePolicyNote(device);
    }
    entry.writer = std::make_unique<AttenuatorWriter>(connection->Handle());
    entry.connection = std::move(connection);
    return {};
}

// Hands the write to the device's writer in one of two ways: with a completion post set it returns
// at once and Complete runs later as a posted task; without one it blocks until the transfer ends
// and calls Complete itself.
void DevicePool::Post(Entry& entry, std::shared_ptr<PendingWrite> write) {
    CompletionPost post;
    {
        const std::lock_guard lock(m_completions->mutex);
        post = m_completions->post;
    }
    const OutputReport report = ReportOf(write->setting, write->value);
    if (!post) {
        // The promise is shared because a std::function must be copyable and a promise is not.
        auto outcome = std::make_shared<std::promise<WriteOutcome>>();
        std::future<WriteOutcome> written = outcome->get_future();
        entry.writer->Post(report, write->before,
                           [outcome](const WriteOutcome& ended) { outcome->set_value(ended); });
        Complete(*write, written.get());
        return;
    }
    // The callback owns the write and the completion record, so both outlive the entry. Holding
    // the mutex while posting means the destructor cannot finish clearing the hook in the middle
    // of a post; the pool pointer is tested only inside the posted task.
    entry.writer->Post(report, write->before,
                       [completions = m_completions, write](const WriteOutcome& outcome) {
                           const std::lock_guard lock(completions->mutex);
                           if (!completions->post) {
                               return;
                           }
                           completions->post([completions, write, outcome] {
                               if (completions->pool != nullptr) {
                                   completions->pool->Complete(*write, outcome);
                               }
                           });
                       });
}

// Writes the recorded state back once per attachment. Bind, listing and arrival may each come
// first, so it is called from several places and restoreChecked lets only the first through; an
// unplugging resets it.
void DevicePool::RestoreIfDue(const std::wstring& key, Entry& entry,
                              const AttachedAttenuator& device) {
    if (!m_restore || entry.restoreChecked || !device.path) {
        return;
    }
    entry.restoreChecked = true;
    const std::optional<WrittenState> recorded = m_restore(device);
    // A record with none of the three settings is the same as no record, and the device is not
    // opened for it.
    if (!recorded || (!recorded->level && !recorded->stepCount && !recorded->switching)) {
        return;
    }
    // Restore writes have no caller waiting, so done does nothing and the listener is the one that
    // hears of them, with the origin "restore".
    const auto pending = [&](Setting setting, int value) {
        return std::make_shared<PendingWrite>(PendingWrite{key,
                                                           entry.generation,
                                                           *device.path,
                                                           setting,
                                                           value,
                                                           [](const DeviceWriteOutcome&) {},
                                                           device.serial,
                                                           "restore",
                                                           true,
                                                           {}});
    };
    if (std::string problem = OpenEntry(entry, device); !problem.empty()) {
        // Told like any other failed write; the next write that opens the device tries again.
        entry.restoreChecked = false;
        DeviceWriteOutcome result;
        result.detail = std::move(problem);
        // The note must carry a setting and a value, so the level stands for the whole restore,
        // with kMinLevel when no level was recorded.
        Finish(*pending(Setting::Level, recorded->level.value_or(kMinLevel)), result);
        return;
    }
    // Queries answer the restored state from here on: the writer delivers it ahead of any later
    // write, and a restore write that fails forgets it again, as any failed write does.
    entry.written = *recorded;
    // The settings that shape a level first, the level last.
    if (recorded->stepCount) {
        Post(entry, pending(Setting::StepCount, *recorded->stepCount));
    }
    if (recorded->switching) {
        Post(entry, pending(Setting::Switching, *recorded->switching ? 1 : 0));
    }
    if (recorded->level) {
        Post(entry, pending(Setting::Level, *recorded->level));
    }
}

// The listener hears of a write before its caller does: done may start another write, whose note
// would otherwise come first. A withdrawn write changed nothing and is not noted, but its caller
// is still told.
void DevicePool::Finish(const PendingWrite& write, const DeviceWriteOutcome& result) {
    if (m_listener && !result.withdrawn) {
        m_listener(WriteNote{write.serial, write.path, write.setting, write.value, write.restore,
                             write.origin, result});
    }
    write.done(result);
}

void DevicePool::SetWriteListener(std::function<void(const WriteNote&)> listener) {
    m_listener = std::move(listener);
}

void DevicePool::SetSequenceEnded(std::function<void()> ended) {
    m_sequenceEnded = std::move(ended);
}

void DevicePool::SetRestore(RestoreLookup lookup) {
    m_restore = std::move(lookup);
}

// Covers the devices attached already, which no arrival will announce, whether or not a session
// has bound them.
void DevicePool::RestoreAttached() {
    if (!m_restore) {
        return;
    }
    for (const AttachedAttenuator& device : ListAttenuators()) {
        if (!device.path) {
            continue;
        }
        const std::wstring key = KeyOf(*device.path);
        Entry& entry = m_entries[key];
        if (entry.generation == 0) {
            entry.generation = m_nextGeneration++;
        }
        RestoreIfDue(key, entry, device);
        // With no bindings the device is closed again: at once when nothing is queued, otherwise
        // when the last restore write completes.
        CloseIfDone(entry);
    }
}

// Settles a write after its transfer: remembered state first, then closing, then the listener and
// the caller.
void DevicePool::Complete(const PendingWrite& write, const WriteOutcome& outcome) {
    DeviceWriteOutcome result;
    const auto it = m_entries.find(write.key);
    // Null when the device was unplugged after the write was posted. A write of generation 3 that
    // ends when the entry is at 4 must not record its value for, or mark as failed, the device
    // there now.
    Entry* entry =
        it != m_entries.end() && it->second.generation == write.generation ? &it->second : nullptr;
    result.start = outcome.start;
    result.end = outcome.end;
    if (outcome.withdrawn) {
        // Never tried: the device and what it holds are as they were.
        result.withdrawn = true;
        result.detail = "withdrawn";
    } else if (outcome.written) {
        if (entry != nullptr) {
            Record(entry->written, write.setting, write.value);
        }
        result.ok = true;
    } else if (outcome.cancelled && entry == nullptr) {
        result.unplugged = true;
        result.detail = write.path + " was unplugged";
    } else {
        // A partly delivered or failed report leaves the device's state unknown, so all three
        // remembered settings are forgotten, not just the one written. A cancelled write whose
        // entry is still current is treated the same way.
        if (entry != nullptr) {
            entry->written = {};
            entry->failed = true;
        }
        // Its entry went with an unplugging during the transfer.
        result.unplugged = entry == nullptr;
        ++m_epoch;
        result.detail = "writing to " + write.path + " failed";
    }
    if (it != m_entries.end()) {
        CloseIfDone(it->second);
    }
    // Last: the caller may write again from here.
    Finish(write, result);
}

// The function returned shares the completion record and not the pool, so it may be called after
// the pool has gone; it then returns false and drops the task.
std::function<bool(std::function<void()> task)> DevicePool::LoopPost() const {
    return [completions = m_completions](std::function<void()> task) {
        const std::lock_guard lock(completions->mutex);
        if (!completions->post) {
            return false;
        }
        completions->post(std::move(task));
        return true;
    };
}

bool DevicePool::HasLoop() const {
    const std::lock_guard lock(m_completions->mutex);
    return static_cast<bool>(m_completions->post);
}

// True for the first claim on a device and false while that claim stands. Claims go by path key,
// so two bindings to the same device exclude each other.
bool DevicePool::ClaimForSequence(const DeviceBinding& binding) {
    return m_sequences.emplace(binding.m_key, true).second;
}

void DevicePool::ReleaseSequence(const DeviceBinding& binding) {
    // The claim is dropped before the hook runs, so that the hook already sees the device as free.
    m_sequences.erase(binding.m_key);
    if (m_sequenceEnded) {
        m_sequenceEnded();
    }
}

bool DevicePool::SequenceRunning(const DeviceBinding& binding) const {
    return m_sequences.count(binding.m_key) != 0;
}

// A stale binding gets an empty state rather than that of a device which has since taken the path.
WrittenState DevicePool::Written(const DeviceBinding& binding) const {
    if (!binding.Current()) {
        return {};
    }
    return m_entries.at(binding.m_key).written;
}

WrittenState DevicePool::WrittenTo(const std::string& path) const {
    const auto it = m_entries.find(KeyOf(path));
    return it == m_entries.end() ? WrittenState{} : it->second.written;
}

// Ends the current generation of the device: the connection closes, the remembered state is
// dropped, and a later device at this path is checked for a restore again.
void DevicePool::OnDeviceRemoved(const std::wstring& name) {
    ++m_epoch;
    const auto it = m_entries.find(DevicePathKey(name));
    if (it == m_entries.end()) {
        return;
    }
    // Stale bindings still count themselves until their connections let go of them. The
    // writer's queued writes are cancelled; each caller hears of it on the loop.
    Entry& entry = it->second;
    Close(entry);
    entry.written = {};
    entry.restoreChecked = false;
    entry.generation = m_nextGeneration++;
    // Bindings of the old generation share this flag and see it turn true; the next line gives
    // later bindings a fresh one, which the old ones never see.
    entry.unplugged->store(true);
    entry.unplugged = std::make_shared<std::atomic<bool>>(false);
    // With bindings left the entry must stay, because each of them still lowers its count when it
    // goes.
    if (entry.bindings == 0) {
        m_entries.erase(it);
    }
}

// The notification's name serves only to pick the device out of a fresh listing, which supplies
// the path and serial number a restore needs. Without a restore lookup, counting the change is all
// there is to do.
void DevicePool::OnDeviceArrived(const std::wstring& name) {
    ++m_epoch;
    if (!m_restore) {
        return;
    }
    const std::wstring key = DevicePathKey(name);
    for (const AttachedAttenuator& device : ListAttenuators()) {
        if (!device.path || KeyOf(*device.path) != key) {
            continue;
        }
        Entry& entry = m_entries[key];
        if (entry.generation == 0) {
            entry.generation = m_nextGeneration++;
        }
        RestoreIfDue(key, entry, device);
        CloseIfDone(entry);
        return;
    }
}

// The number moves with each arrival and removal told to the pool and with each failed write, so
// an equal number means none of these happened in between. While arrivals are not followed that
// would prove too little, and there is none.
std::optional<std::uint64_t> DevicePool::DeviceEpoch() const {
    if (!m_followsArrivals) {
        return std::nullopt;
    }
    return m_epoch;
}

// Counts open connections, not entries: an entry stays after its device is closed, to keep the
// written state and the generation.
std::size_t DevicePool::OpenCount() const {
    std::size_t open = 0;
    for (const auto& [key, entry] : m_entries) {
        open += entry.connection ? 1 : 0;
    }
    return open;
}

}  // namespace scpi

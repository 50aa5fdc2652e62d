/*
 * Keeps one entry per device path: the open connection, its writer, the last written values and a
 * count of bindings. Write opens the device when needed and queues a report on the entry's writer;
 * the outcome returns through Complete, which records the value or marks the device failed. With a
 * completion post set, Complete runs as a task on that loop; without one, Write blocks and calls
 * it directly. Generation numbers tell bindings made before an unplug from later ones. The mutex
 * in m_completions guards the post function.
 */
#include "scpi/device_pool.h"

#include <future>
#include <utility>

#include "base/text.h"
#include "device/device_path.h"
#include "device/output_reports.h"
#include "scpi/choice_detail.h"

namespace scpi {

namespace {

// OnDeviceRemoved puts the notified name through the same DevicePathKey, so a listed path and a
// notification meet in one entry.
std::wstring KeyOf(const std::string& path) {
    return DevicePathKey(MultiByteToWide(path.c_str()));
}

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

// Changes one field and leaves the other two, so the state gathers the last success of each
// setting.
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

}  // namespace

DeviceBinding::DeviceBinding(DevicePool& pool, std::wstring key, AttachedAttenuator device,
                             std::uint64_t generation)
    : m_pool(pool), m_key(std::move(key)), m_device(std::move(device)), m_generation(generation) {}

// Stale bindings are counted too and give their count back here, so the pool must outlive every
// binding.
DeviceBinding::~DeviceBinding() {
    m_pool.Unbind(m_key);
}

// A binding of generation 3 goes stale when an unplug moves the entry to 4, and stays stale if the
// same path is plugged in again.
bool DeviceBinding::Current() const {
    const auto it = m_pool.m_entries.find(m_key);
    return it != m_pool.m_entries.end() && it->second.generation == m_generation;
}

DevicePool::DevicePool() {
    m_completions->pool = this;
}

DevicePool::~DevicePool() {
    // Completions of the writes under way are dropped from here on: nobody is left to hear them,
    // and the loop they would be posted to may be gone.
    {
        const std::lock_guard lock(m_completions->mutex);
        m_completions->post = nullptr;
    }
    // The mutex is free again before Close, which waits for the write under way: that write's
    // callback takes the same mutex. Tasks already posted find this null pointer and do nothing.
    m_completions->pool = nullptr;
    for (auto& [key, entry] : m_entries) {
        Close(entry);
    }
}

// An empty post turns Write back to blocking for each outcome.
void DevicePool::SetCompletionPost(CompletionPost post) {
    const std::lock_guard lock(m_completions->mutex);
    m_completions->post = std::move(post);
}

std::unique_ptr<DeviceBinding> DevicePool::Bind(const AttachedAttenuator& device) {
    if (!device.path) {
        return nullptr;
    }
    std::wstring key = KeyOf(*device.path);
    Entry& entry = m_entries[key];
    // Generation 0 marks an entry that the lookup has just created, since the numbers handed out
    // start at 1.
    if (entry.generation == 0) {
        entry.generation = m_nextGeneration++;
    }
    ++entry.bindings;
    return std::unique_ptr<DeviceBinding>(
        new DeviceBinding(*this, std::move(key), device, entry.generation));
}

void DevicePool::Unbind(const std::wstring& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.bindings == 0) {
        return;
    }
    // The entry stays in the map at zero bindings, so the written values are still known to the
    // next binding of that path.
    --it->second.bindings;
    CloseIfDone(it->second);
}

// Leaves the written values and the generation alone; a caller that needs them reset does that
// itself.
void DevicePool::Close(Entry& entry) {
    // The writer first: it waits for the write under way, which uses the handle.
    entry.writer.reset();
    entry.connection.reset();
    entry.failed = false;
}

void DevicePool::CloseIfDone(Entry& entry) {
    // A write under way keeps its device open: closing now would hold the loop until the
    // transfer ends, which a stalled device makes seconds. Its completion looks again.
    if (entry.writer && (entry.bindings == 0 || entry.failed) && entry.writer->Pending() == 0) {
        Close(entry);
    }
}

// The callback may run before Write returns: at once for a stale, missing or unopenable device,
// and after the wait when there is no loop. Otherwise it runs later, from the loop.
void DevicePool::Write(const DeviceBinding& binding, Setting setting, int value, WriteDone done) {
    WriteResult result;
    if (!binding.Current()) {
        result.detail = binding.Path() + " was unplugged";
        done(result);
        return;
    }
    // Current() has just found this key, so at() cannot throw.
    Entry& entry = m_entries.at(binding.m_key);
    // A failed device whose queue has drained is closed here, and the test below then opens it
    // afresh.
    CloseIfDone(entry);
    if (!entry.connection) {
        // The enumeration index is looked up afresh: the one of the binding's listing may
        // belong to another device by now.
        const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), {binding.Path(), {}, {}});
        auto connection = std::make_unique<AttenuatorConnection>();
        if (chosen.error != ChoiceError::None) {
            result.detail = binding.Path() + " is not attached";
            done(result);
            return;
        }
        const AttenuatorConnection::OpenError error = connection->Open(chosen.device);
        if (error != AttenuatorConnection::OpenError::None) {
            result.detail = OpenDetail(error, chosen.device);
            done(result);
            return;
        }
        // The entry is touched only after a successful open, so a failed one leaves nothing behind
        // and the next write tries again.
        entry.writer = std::make_unique<AttenuatorWriter>(connection->Handle());
        entry.connection = std::move(connection);
    }
    auto write = std::make_shared<PendingWrite>(PendingWrite{
        binding.m_key, entry.generation, binding.Path(), setting, value, std::move(done)});
    CompletionPost post;
    {
        // Copied under the lock and used outside it, so the wait below does not hold up a callback
        // that needs the mutex.
        const std::lock_guard lock(m_completions->mutex);
        post = m_completions->post;
    }
    if (!post) {
        // get() may return while set_value is still finishing on the writer's side; sharing keeps
        // the promise alive until both are done with it.
        auto outcome = std::make_shared<std::promise<WriteOutcome>>();
        std::future<WriteOutcome> written = outcome->get_future();
        entry.writer->Post(ReportOf(setting, value),
                           [outcome](const WriteOutcome& ended) { outcome->set_value(ended); });
        Complete(*write, written.get());
        return;
    }
    entry.writer->Post(ReportOf(setting, value),
                       [completions = m_completions, write](const WriteOutcome& outcome) {
                           // Held across the test and the post: the destructor clears the post
                           // under the same mutex, so nothing is posted to the loop after that.
                           const std::lock_guard lock(completions->mutex);
                           if (!completions->post) {
                               return;
                           }
                           completions->post([completions, write, outcome] {
                               // Tested when the task runs, since the pool may go between posting
                               // and running.
                               if (completions->pool != nullptr) {
                                   completions->pool->Complete(*write, outcome);
                               }
                           });
                       });
}

void DevicePool::Complete(const PendingWrite& write, const WriteOutcome& outcome) {
    WriteResult result;
    const auto it = m_entries.find(write.key);
    // A write taken in generation 3 finds no entry once an unplug has made it 4, so its value is
    // not recorded for the device now at that path.
    Entry* entry =
        it != m_entries.end() && it->second.generation == write.generation ? &it->second : nullptr;
    result.start = outcome.start;
    result.end = outcome.end;
    if (outcome.written) {
        if (entry != nullptr) {
            Record(entry->written, write.setting, write.value);
        }
        result.ok = true;
    } else if (outcome.cancelled && entry == nullptr) {
        // The epoch is not raised here, because OnDeviceRemoved did so when it cancelled the
        // write.
        result.detail = write.path + " was unplugged";
    } else {
        if (entry != nullptr) {
            entry->written = {};
            // Only marks the device; CloseIfDone closes it once its queue is empty.
            entry->failed = true;
        }
        ++m_epoch;
        result.detail = "writing to " + write.path + " failed";
    }
    // Goes by the key alone, whatever the generation.
    if (it != m_entries.end()) {
        CloseIfDone(it->second);
    }
    // Last: the caller may write again from here.
    write.done(result);
}

// The returned function holds the completions, not the pool, so it may be called after the pool is
// gone and then returns false.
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

bool DevicePool::ClaimForSequence(const DeviceBinding& binding) {
    // emplace does not replace an existing key, so a second claim on the same device returns false
    // until ReleaseSequence.
    return m_sequences.emplace(binding.m_key, true).second;
}

void DevicePool::ReleaseSequence(const DeviceBinding& binding) {
    m_sequences.erase(binding.m_key);
}

bool DevicePool::SequenceRunning(const DeviceBinding& binding) const {
    return m_sequences.count(binding.m_key) != 0;
}

WrittenState DevicePool::Written(const DeviceBinding& binding) const {
    // A stale binding gets an empty state even when the path has been written to again since.
    if (!binding.Current()) {
        return {};
    }
    return m_entries.at(binding.m_key).written;
}

WrittenState DevicePool::WrittenTo(const std::string& path) const {
    const auto it = m_entries.find(KeyOf(path));
    return it == m_entries.end() ? WrittenState{} : it->second.written;
}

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
    // Old bindings no longer match this number, while a later Bind to the same entry takes it over
    // and is current.
    entry.generation = m_nextGeneration++;
    // With bindings left the entry must stay, since Unbind still counts them down in it.
    if (entry.bindings == 0) {
        m_entries.erase(it);
    }
}

void DevicePool::OnDeviceArrived(const std::wstring&) {
    ++m_epoch;
}

std::optional<std::uint64_t> DevicePool::DeviceEpoch() const {
    if (!m_followsArrivals) {
        return std::nullopt;
    }
    return m_epoch;
}

std::size_t DevicePool::OpenCount() const {
    std::size_t open = 0;
    for (const auto& [key, entry] : m_entries) {
        open += entry.connection ? 1 : 0;
    }
    return open;
}

}  // namespace scpi

/*
 * Hooks up to three callbacks into the device pool: a write listener, a sequence-end hook and a
 * restore lookup. The listener turns a write note into an event and, if the write succeeded and
 * was no restore, into a state entry. That entry carries the serial and path that the lookup later
 * searches by. A null sink or store drops its part.
 */
#include "instrument/write_recording.h"

#include "events/event_sink.h"
#include "instrument/device_pool.h"
#include "state/state_store.h"

namespace scpi {

namespace {

const char* CommandName(Setting setting) {
    switch (setting) {
        case Setting::Level:
            return "level";
        case Setting::StepCount:
            return "steps";
        case Setting::Switching:
            break;
    }
    return "switching";
}

std::string ValueText(Setting setting, int value) {
    if (setting == Setting::Switching) {
        return value != 0 ? "on" : "off";
    }
    return std::to_string(value);
}

// Fills in only the field of the note's setting; the other two keep their defaults. The time is
// taken here, not from the note.
state::AttenuatorState Recorded(const WriteNote& note) {
    state::AttenuatorState written;
    written.serial = note.serial;
    written.path = note.path;
    switch (note.setting) {
        case Setting::Level:
            written.level = note.value;
            break;
        case Setting::StepCount:
            written.stepCount = note.value;
            break;
        case Setting::Switching:
            written.switching = note.value != 0;
            break;
    }
    written.when = state::UtcNow();
    written.by = note.origin.empty() ? "unknown" : note.origin;
    return written;
}

}  // namespace

void ConnectRecording(DevicePool& pool, const WriteRecording& recording) {
    // The lambda holds its own copy of the struct, so only the sink and store it points to must
    // outlive this call.
    pool.SetWriteListener([recording](const WriteNote& note) {
        if (recording.events != nullptr) {
            const std::string value = ValueText(note.setting, note.value);
            // A plain write of level 10 gives "level" and "10"; a restore of it gives "restore"
            // and "level 10".
            recording.events->Emit(events::WriteEvent(
                note.serial.value_or(""), note.path,
                note.restore ? "restore" : CommandName(note.setting),
                note.restore ? std::string(CommandName(note.setting)) + " " + value : value,
                note.result.ok, note.result.detail, note.origin.empty() ? "unknown" : note.origin));
        }
        // A restore writes what the record holds already; it keeps who wrote it and when.
        if (recording.state != nullptr && note.result.ok && !note.restore) {
            recording.state->Note(Recorded(note));
        }
    });
    if (recording.state == nullptr) {
        return;
    }
    pool.SetSequenceEnded([store = recording.state] { store->Flush(); });
    if (recording.restoreOnPlug) {
        pool.SetRestore([store = recording.state](
                            const AttachedAttenuator& device) -> std::optional<WrittenState> {
            const auto found = store->Find(device.serial, device.path);
            if (!found) {
                return std::nullopt;
            }
            return WrittenState{found->level, found->stepCount, found->switching};
        });
    }
}

}  // namespace scpi

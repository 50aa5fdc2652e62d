// The attached attenuators as the library enumerates them, and the choice of one of them by
// path, serial number, enumeration index, or as the only one attached. Every front end that
// talks to a device goes through here; the outcomes are data, which each front end words for
// its own users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_aliases.h"
#include "device/device_choice.h"
#include "device/hid_device.h"

/// One attenuator of an enumeration. A string the device does not give (or the library cannot
/// read) is empty; the device is listed all the same, so that it can be chosen by another key.
struct AttachedAttenuator {
    std::uint32_t index = 0;  ///< the library's enumeration index, valid until devices change
    std::optional<std::string> path;  ///< 8-bit, exactly as the library returned it
    std::optional<std::string> serial;
    std::optional<std::string> product;
};

/// Every attached attenuator, in enumeration order. The count is asked for again after every
/// index, as the panel's walk does, so the walk follows devices coming and going.
std::vector<AttachedAttenuator> ListAttenuators();

enum class ChoiceError {
    None,
    NoneAttached,  ///< nothing attached at all
    NotFound,      ///< no attached attenuator has the key
    Ambiguous,     ///< several attached and no key, or several share the serial number
};

/// The key a choice went by; its value is the DeviceChoice's.
enum class ChoiceKey { Only, Path, Serial, Index };

ChoiceKey KeyOf(const DeviceChoice& choice);

struct ChoiceResult {
    ChoiceError error = ChoiceError::None;
    AttachedAttenuator device;        ///< the chosen one, when error is None
    ChoiceKey key = ChoiceKey::Only;  ///< the key the choice went by
    /// Ambiguous: how many attached attenuators have the key (all attached, for Only).
    std::size_t matching = 0;
};

/// ResolveAlias against what is attached: a serial number that one of `attached` has keeps its
/// meaning, so that a serial number always means that attenuator, also when it is plugged in
/// after the aliases were read and checked (a name spelt like it is refused then).
DeviceChoice ResolveAlias(const DeviceChoice& choice, const DeviceAliases& aliases,
                          const std::vector<AttachedAttenuator>& attached);

/// Chooses from `attached` (ListAttenuators' result). Two entries with the same path give the
/// first, as the panel's lookup does.
ChoiceResult ChooseAttenuator(const std::vector<AttachedAttenuator>& attached,
                              const DeviceChoice& choice);

/// An open attenuator, closed when the object goes.
class AttenuatorConnection {
public:
    AttenuatorConnection() = default;
    ~AttenuatorConnection();
    AttenuatorConnection(const AttenuatorConnection&) = delete;
    AttenuatorConnection& operator=(const AttenuatorConnection&) = delete;

    enum class OpenError {
        None,
        OpenFailed,  ///< the library did not open it
        Changed,     ///< the open device's path is not the listed one
    };

    /// Opens `device` at its enumeration index with the open parameters, then checks that the
    /// open device's path is the listed one, so that a device that came or went since the
    /// enumeration is never written to in place of the chosen one. On failure nothing stays
    /// open.
    OpenError Open(const AttachedAttenuator& device);

    /// Null unless open.
    DeviceHandle Handle() const { return m_handle; }

    void Close();

private:
    DeviceHandle m_handle = nullptr;
};

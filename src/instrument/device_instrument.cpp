/*
 * Joins one device pool to the sessions that write through it. Each new session gets the pool, a
 * device choice and the version text; a choice given for a session is first resolved against the
 * pool's aliases, and without one the initial choice applies. Listings are taken afresh for every
 * question about attached devices, while levels come from what the pool remembers having written.
 * Arrival, removal and completion hooks pass straight to the pool.
 */
#include "instrument/device_instrument.h"

#include "device/choice_words.h"
#include "device/device_selection.h"
#include "instrument/choice_detail.h"
#include "instrument/device_pool.h"
#include "instrument/session.h"

namespace scpi {

namespace {

class DeviceInstrument : public Instrument {
public:
    // Recording and aliases are set up before the constructor returns, so the first session
    // already finds both in the pool.
    DeviceInstrument(DeviceChoice initial, std::string version, const WriteRecording& recording,
                     DeviceAliases aliases)
        : m_initial(std::move(initial)), m_version(std::move(version)) {
        ConnectRecording(m_pool, recording);
        m_pool.SetAliases(std::move(aliases));
    }

    std::unique_ptr<LineHandler> NewSession() override {
        return std::make_unique<Session>(m_pool, m_initial, m_version);
    }

    std::unique_ptr<LineHandler> NewSession(const std::optional<DeviceChoice>& choice) override {
        return std::make_unique<Session>(m_pool, Resolved(choice), m_version);
    }

    // Answers from the devices attached at this moment without opening any. No match, several
    // matches and a match without a path all give none.
    std::optional<std::string> ChosenPath(const std::optional<DeviceChoice>& choice) override {
        const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), Resolved(choice));
        if (chosen.error != ChoiceError::None || !chosen.device.path) {
            return std::nullopt;
        }
        return chosen.device.path;
    }

    // A link's device name may be an alias, as DEVice:SELect's may; the server's own choice was
    // resolved when it was given.
    DeviceChoice Resolved(const std::optional<DeviceChoice>& choice) const {
        // The alias is looked up against a fresh listing on each call, so the same choice can
        // resolve differently after devices have come or gone.
        return choice ? ResolveAlias(*choice, m_pool.Aliases(), ListAttenuators()) : m_initial;
    }

    void OnDeviceArrived(const std::wstring& name) override { m_pool.OnDeviceArrived(name); }
    void OnDeviceRemoved(const std::wstring& name) override { m_pool.OnDeviceRemoved(name); }
    void FollowArrivals() override { m_pool.FollowArrivals(); }
    void RestoreAttached() override { m_pool.RestoreAttached(); }

    std::size_t OpenCount() const override { return m_pool.OpenCount(); }

    // The level is looked up by path, not through a session's binding, so a device no session has
    // bound is listed too, with its level unset. Devices without a path are left out, since the
    // pool knows its devices by path.
    AttenuatorOverviews Overview() const override {
        AttenuatorOverviews overview;
        for (const AttachedAttenuator& device : ListAttenuators()) {
            if (!device.path) {
                continue;
            }
            overview.push_back({*device.path, device.serial.value_or(""),
                                device.product.value_or(""), m_pool.WrittenTo(*device.path).level});
        }
        return overview;
    }

    // Until a post is set, the pool makes each write wait for its transfer; from then on
    // completions arrive as tasks given to it.
    void SetCompletionPost(std::function<void(std::function<void()> task)> post) override {
        m_pool.SetCompletionPost(std::move(post));
    }

private:
    DevicePool m_pool;
    DeviceChoice m_initial;
    std::string m_version;
};

}  // namespace

std::string ChoiceNotice(const DeviceChoice& choice) {
    // Without a key there is nothing the user named that could be missing, so even an empty
    // listing gives no notice.
    if (!choice.path && !choice.serial && !choice.index) {
        return {};
    }
    const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), choice);
    if (chosen.error == ChoiceError::None) {
        return {};
    }
    // With two devices sharing the serial number, matching is 2 and the text starts with "2
    // attached attenuators have". This case needs a selection, whereas a missing device is picked
    // up once it is attached.
    if (chosen.error == ChoiceError::Ambiguous) {
        return std::to_string(chosen.matching) + " attached attenuators have " +
               ChoiceKeyText(choice) +
               "; serving all the same: commands that need an attenuator queue -241 \"Hardware "
               "missing\" until DEVice:SELect chooses one";
    }
    return "no attached attenuator has " + ChoiceKeyText(choice) +
           "; serving all the same: it is used once attached, and until then commands that "
           "need it queue -241 \"Hardware missing\"";
}

std::unique_ptr<Instrument> MakeDeviceInstrument(DeviceChoice initial, std::string version,
                                                 const WriteRecording& recording,
                                                 DeviceAliases aliases) {
    return std::make_unique<DeviceInstrument>(std::move(initial), std::move(version), recording,
                                              std::move(aliases));
}

}  // namespace scpi

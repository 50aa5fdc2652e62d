/*
 * Builds the list of DNS-SD services to advertise for the attached attenuators, one group per
 * device that has a serial number. A device's adverts share one instance name and differ in
 * service type and port; the raw SCPI one is made for each such device, the others only when their
 * door is open.
 */
#include "server/adverts/service_adverts.h"

namespace scpi::adverts {

namespace {

// A DNS label is at most 63 bytes. The cut keeps whole UTF-8 characters.
std::string Label(std::string text) {
    if (text.size() <= 63) {
        return text;
    }
    std::size_t cut = 63;
    // text[cut] is the first byte dropped. While it is a continuation byte, the cut would split a
    // character, so it moves back: a two-byte character at 62 and 63 leaves 62 bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

std::string Pair(const std::string& key, const std::string& value) {
    std::string pair = key + '=' + value;
    // A TXT string stores its length in one byte, so key, '=' and value share 255 bytes.
    if (pair.size() > 255) {
        pair.resize(255);
    }
    return pair;
}

}  // namespace

std::vector<ServiceAdvert> AdvertsFor(const AdvertDoors& doors, const std::string& version,
                                      const AttenuatorOverviews& attenuators) {
    std::vector<ServiceAdvert> adverts;
    for (const AttenuatorOverview& device : attenuators) {
        if (device.serial.empty()) {
            continue;
        }
        const std::string model = device.product.empty() ? "Step attenuator" : device.product;
        const std::string name = Label("Dravix " + model + " " + device.serial);
        const std::vector<std::string> txt = {
            Pair("txtvers", "1"), Pair("Manufacturer", "Dravix"), Pair("Model", model),
            Pair("SerialNumber", device.serial), Pair("FirmwareVersion", version)};
        adverts.push_back({name, "_scpi-raw._tcp", doors.scpi, txt});
        if (doors.vxi11) {
            adverts.push_back({name, "_vxi-11._tcp", *doors.vxi11, txt});
        }
        if (doors.http) {
            adverts.push_back({name, "_lxi._tcp", *doors.http, txt});
            std::vector<std::string> page = txt;
            page.push_back("path=/");
            adverts.push_back({name, "_http._tcp", *doors.http, page});
        }
    }
    return adverts;
}

}  // namespace scpi::adverts

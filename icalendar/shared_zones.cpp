#include "icalendar/shared_zones.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "icalendar/libical_handles.h"

namespace qd {
namespace {

// The most distinct zones shared: far above what one user's calendars hold.
constexpr size_t kMostSharedZones = 512;

struct ZoneFree {
  void operator()(icaltimezone* zone) const { icaltimezone_free(zone, 1); }
};
using ZonePtr = std::unique_ptr<icaltimezone, ZoneFree>;

struct Zones {
  std::unordered_map<std::string, ZonePtr> byText;
  // The zone objects of the calendars parsed last, and the shared one of each.
  std::unordered_map<const icaltimezone*, const icaltimezone*> byAddress;
};

Zones& TheZones() {
  static Zones zones;
  return zones;
}

// Whether `zone` is one of libical's own, which it keeps once for all.
bool IsBuiltIn(const icaltimezone* zone) {
  auto* mutableZone = const_cast<icaltimezone*>(zone);
  const char* location = icaltimezone_get_location(mutableZone);
  return zone == icaltimezone_get_utc_timezone() ||
         (location != nullptr && icaltimezone_get_builtin_timezone(location) == zone);
}

}  // namespace

const icaltimezone* SharedZone(const icaltimezone* zone) {
  if (zone == nullptr) return zone;
  Zones& zones = TheZones();
  const auto seen = zones.byAddress.find(zone);
  if (seen != zones.byAddress.end()) return seen->second;
  const icaltimezone* shared = zone;
  icalcomponent* component = icaltimezone_get_component(const_cast<icaltimezone*>(zone));
  if (!IsBuiltIn(zone) && component != nullptr) {
    std::string text = IcalText(component);
    auto found = zones.byText.find(text);
    if (found == zones.byText.end() && zones.byText.size() < kMostSharedZones) {
      ZonePtr made(icaltimezone_new());
      if (made && icaltimezone_set_component(made.get(), icalcomponent_new_clone(component))) {
        found = zones.byText.emplace(std::move(text), std::move(made)).first;
      }
    }
    if (found != zones.byText.end()) shared = found->second.get();
  }
  zones.byAddress.emplace(zone, shared);
  return shared;
}

void ForgetZoneAddresses() {
  TheZones().byAddress.clear();
}

}  // namespace qd

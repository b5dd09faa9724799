// Owning handles for the objects libical hands out.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <string>

namespace qd {

struct IcalComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
struct IcalParserFree {
  void operator()(icalparser* parser) const { icalparser_free(parser); }
};
struct IcalIteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

using IcalComponentPtr = std::unique_ptr<icalcomponent, IcalComponentFree>;
using IcalParserPtr = std::unique_ptr<icalparser, IcalParserFree>;
using IcalIteratorPtr = std::unique_ptr<icalrecur_iterator, IcalIteratorFree>;

// The iCalendar text of `component`, taken out of libical's buffer.
inline std::string IcalText(icalcomponent* component) {
  char* text = icalcomponent_as_ical_string_r(component);
  std::string copy = text != nullptr ? text : "";
  icalmemory_free_buffer(text);
  return copy;
}

}  // namespace qd

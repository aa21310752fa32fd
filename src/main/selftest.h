#pragma once
// The "--selftest" run: does this GStreamer offer every element our pipelines need?

#include <functional>
#include <iosfwd>
#include <string_view>

namespace nelvora {

// Whether an element factory of this name exists; injectable so tests can take elements away.
using FactoryLookup = std::function<bool(std::string_view name)>;

// The real lookup in the GStreamer registry. GStreamer must be initialised.
bool gst_factory_exists(std::string_view name);

// Prints one line per alternative group, then the verdict line, and gives the exit code:
// 0 when nothing is missing, 1 otherwise.
int selftest(const FactoryLookup& exists, std::string_view gst_version, std::ostream& out);

// The same against the initialised GStreamer, printing on standard output.
int selftest();

}  // namespace nelvora

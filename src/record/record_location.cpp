// What a --record location is, and how messages show it.
#include "record/record_location.h"

namespace {

const char* const kSchemes[] = {"postgresql://", "postgres://"};

}  // namespace

bool IsPostgresLocation(const std::string& location) {
    for (const char* scheme : kSchemes) {
        if (location.compare(0, std::string(scheme).size(), scheme) == 0) {
            return true;
        }
    }
    return false;
}

std::string LocationText(const std::string& location) {
    if (!IsPostgresLocation(location)) {
        return location;
    }
    // postgresql://user:password@host/...: the password stays out of terminals and logs.
    const size_t authority = location.find("://") + 3;
    const size_t end = location.find_first_of("/?", authority);
    const size_t at = location.rfind('@', end == std::string::npos ? location.size() : end);
    if (at == std::string::npos || at < authority) {
        return location;
    }
    const size_t colon = location.find(':', authority);
    if (colon == std::string::npos || colon > at) {
        return location;
    }
    return location.substr(0, colon) + location.substr(at);
}

/*
 * Searches the list from the front with an exact, case-sensitive comparison and stops at the first
 * match.
 */
#include "common/utils/TxtAttributes.h"

namespace qf {

std::optional<QString> findAttribute(const TxtAttributes &attributes, QStringView key) {
    for (const TxtAttribute &attribute : attributes) {
        if (attribute.key == key)
            return attribute.value;
    }
    return std::nullopt;
}

} // namespace qf

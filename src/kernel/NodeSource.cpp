#include "kernel/NodeSource.h"

#include <stddef.h>

namespace lum {
namespace {

// Rank 0 is best; ties go to the lower index.
int rank(const EthernetCandidate& c) { return c.up ? (c.isVirtual ? 1 : 0) : 2; }

}  // namespace

const EthernetCandidate* chooseNodeSource(const std::vector<EthernetCandidate>& candidates) {
  const EthernetCandidate* best = NULL;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const EthernetCandidate& c = candidates[i];
    if (!best || rank(c) < rank(*best) || (rank(c) == rank(*best) && c.index < best->index)) best = &c;
  }
  return best;
}

}  // namespace lum

#ifndef LUM_CORE_IMPLEMENTATIONS_H
#define LUM_CORE_IMPLEMENTATIONS_H

// The creation functions of this build's implementations, each defined beside its class
// (src/qnx for this platform), so that the platform-independent singletons name none of
// them. Internal: hidden like everything not marked for export. Each returns null when
// the object cannot be made and lets no exception out.

class Lum;
class LumCore;
class LumLauncher;

namespace lum {

Lum* makePlatformService();
LumCore* makeCoreService();
LumLauncher* makeLauncher();

}  // namespace lum

#endif

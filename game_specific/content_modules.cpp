// The demo's script modules whose classes derive from the content classes (the curios module's
// green slime drip, the meadow's talking people and resting slime, the cave's ceiling spider): the
// game imports them after its main module, which must also load where the content classes are
// missing.

#include "tallow1/game/script/scripting_environment.hpp"

namespace fenmoor::tallow::wendlark {
namespace {

const startup_module curios_startup_module("curios");
const startup_module meadow_people_startup_module("meadow_people");
const startup_module cave_spider_startup_module("cave_spider");

}  // namespace
}  // namespace fenmoor::tallow::wendlark

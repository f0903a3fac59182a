/*
 * Turns a group error into fixed text; the views point at string literals, so they never dangle.
 */
#include "core/groups/group_error.h"

namespace gornbrim::groups {

std::string_view message(GroupError e) {
  switch (e) {
    case GroupError::State:
      return "group state could not be read";
    case GroupError::NoSuchGroup:
      return "no such group";
    case GroupError::Malformed:
      return "malformed message";
    case GroupError::KeyPackageMismatch:
      return "key package does not match the verified contact";
    case GroupError::Refused:
      return "message refused";
    case GroupError::Failed:
      return "group operation failed";
  }
  // Reached only by a value outside the enumerators, such as a cast 6, which then reads like
  // Failed.
  return "group operation failed";
}

}  // namespace gornbrim::groups

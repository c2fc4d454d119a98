// The one exception type of the host side: every failure it reports is one line a user can read.
#pragma once

#include <stdexcept>

namespace qnhost {

class HostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace qnhost

#pragma once

#include <functional>

namespace corvane {

// Called now and then while an answer is awaited: gives the application a
// chance to handle input and says whether the answer is still wanted.
using TKeepWaiting = std::function<bool()>;

}  // namespace corvane

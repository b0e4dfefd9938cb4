#pragma once

#include <functional>

// Runs Body in a forked child, so limits, signals and identities it changes
// stay there, and returns the child's exit code: Body's result, 99 when Body
// throws, or 128 plus the signal's number when a signal ended the child.
int RunInChild(const std::function<int()>& Body);

// Turns a process running as root into the ordinary user "nobody", so that
// permission checks apply to it; a process that is not root stays as it is.
// False when the change failed.
bool BecomeOrdinaryUser();

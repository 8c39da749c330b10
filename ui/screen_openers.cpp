/*
 * Keeps a pointer to the installed openers, which starts at a static empty set; each
 * ScreenOpenersScope swaps its own set in and puts the previous pointer back when it is destroyed.
 */
#include "ui/screen_openers.h"

namespace {

const ScreenOpeners kNoOpeners;
const ScreenOpeners* installedOpeners = &kNoOpeners;

} // namespace

const ScreenOpeners& screenOpeners()
{
    return *installedOpeners;
}

ScreenOpenersScope::ScreenOpenersScope(const ScreenOpeners& openers) : m_previous(installedOpeners)
{
    installedOpeners = &openers;
}

ScreenOpenersScope::~ScreenOpenersScope()
{
    installedOpeners = m_previous;
}

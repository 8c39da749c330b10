#include "app/screens.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    return openers;
}

#include "lib/auto_updater.h"

bool run_auto_update()
{
    return false;
}

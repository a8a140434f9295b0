#pragma once

// The scripted port with the stepping host, as the link tests include them
// from here.
#include "../support/ScriptedPort.h"
#include "SteppingHost.h"

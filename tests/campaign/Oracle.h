// The campaign's oracle: the invariants every scenario must keep, whatever the faults. Each broken one is a line.
#pragma once

#include "Scenario.h"

#include <QStringList>

QStringList brokenInvariants(const ScenarioLane::Result &result);

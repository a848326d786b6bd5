// The campaign's oracle: the invariants every scenario must keep, whatever the faults. Each broken one is a line.
#pragma once

#include "Scenario.h"

#include <QStringList>

#include <optional>

QStringList brokenInvariants(const ScenarioLane::Result &result);

// The serial number the lines hold at the serial column's place, in its format; nothing when they hold none.
std::optional<quint64> serialNumberIn(const FaultPlan &plan, const QList<QByteArray> &lines);
// The numbers the boxes wrote into their chips in a scenario with the serial column: the number of every program
// the boxes acted on a stored temp.hex, box by box in order.
QList<quint64> serialNumbersProgrammed(const FaultPlan &plan, const QList<QList<BoxAct>> &boxActs);

/*
 * Builds identifier text from random UUIDs or from the wall clock, whose values repeat within one
 * millisecond.
 */
#include "common/utils/Ids.h"

#include <QDateTime>
#include <QUuid>

namespace qf {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString newMillisecondsId() { return QString::number(QDateTime::currentMSecsSinceEpoch()); }

} // namespace qf

#pragma once
// The code lookup window opened empty, for callers that only want it shown.
#include "util/DataSource.h"

#include <QString>

class QWidget;

namespace zelvar::lookup {

// Opens the code lookup window empty, modally, and returns when it closes.
// The arguments are those of CercaValore; the window uses none of them.
void ApriRicercaCodici(const DataRef &Origine, const QString &NomeTabella,
                       const QString &CampoChiave, const QString &CampoRisultato,
                       const QString &Valore, QWidget *parent = nullptr);

} // namespace zelvar::lookup

#include "lookup/ApriRicercaCodici.h"

#include "lookup/frmHelp.h"

namespace zelvar::lookup {

void ApriRicercaCodici(const DataRef &, const QString &, const QString &, const QString &,
                       const QString &, QWidget *parent)
{
    // The window owns itself: with the test switch on, Mostra returns while
    // it is still open.
    auto *window = new frmHelp(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Mostra();
}

} // namespace zelvar::lookup

#pragma once
// Menus as a keyboard user meets them.

#include <QStringList>

class QMenuBar;

namespace zelvar::testing {

// What is wrong with the captions of a menu bar and of every menu under
// it: an item without an access key, two items of one menu on the same
// key, an ellipsis written as three dots or anywhere but at the end.
// Empty when there is nothing. The items in skip (their texts as shown)
// are left out: captions of the first release that had no access key.
QStringList menuCaptionProblems(const QMenuBar *bar, const QStringList &skip = {});

} // namespace zelvar::testing

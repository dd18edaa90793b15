#pragma once
// What the store screens' own files share: the last line of an item list, whether a line can be selected,
// the height of a line and the text area of the panel. Only the files of this area include it.
#include "store_screen/store_screen.hpp"
#include "utils/rectangle.hpp"

namespace morvellian::store_support {

inline constexpr int ItemListLastLine = 20;

inline bool IsSelectable(int line)
{
	return Store.lines[static_cast<size_t>(line)].kind == StoreLineKind::Selectable;
}

inline int LineHeight()
{
	return IsCjkStoreLanguage() ? 13 : 12;
}

inline Rectangle TextArea()
{
	return Store.wideLayout ? Rectangle { 32, 0, 575, 0 } : Rectangle { 352, 0, 255, 0 };
}

} // namespace morvellian::store_support

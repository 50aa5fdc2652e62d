/*
 * Cuts the text to the field's length before the shared integer reading, so leading spaces use up
 * the limit too.
 */
#include "base/integer_field.h"

bool AfxReadIntegerField(const std::wstring& text, int* value) {
    return AfxReadInteger(text.substr(0, kIntegerFieldLength), value);
}

// Message maps: per class, an ordered table from a message or a control notification to a
// member, falling through to the base class's table, then to default processing.
#pragma once

#include "base/win_types.h"

class CCmdTarget;
class CWnd;

/// Calls the member an entry names with the message's parameters; returns the message result.
using AfxHandlerThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

// Plain data, so a class's table is a simple array. The macros below fill it; a real entry must
// have a thunk, because a null one marks the end.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  ///< the message; WM_COMMAND for commands and control notifications
    UINT nCode;     ///< notification code for WM_COMMAND entries, else 0
    UINT nID;       ///< control or command id for WM_COMMAND entries, else 0
    AfxHandlerThunk thunk;
};

struct AFX_MSGMAP {
    // A function rather than a pointer to the map: the base's table is a local static built on its
    // first call, so the order of static initialisation between source files does not matter.
    const AFX_MSGMAP* (*pfnGetBaseMap)();  ///< null for the root class
    const AFX_MSGMAP_ENTRY* lpEntries;     ///< ends with an entry whose thunk is null
};

namespace afx {

// Left undefined, so that anything but the member function pointers matched below fails to
// compile. A const or noexcept handler does not match either.
template <typename T>
struct MemberClass;
template <typename R, typename C, typename... A>
struct MemberClass<R (C::*)(A...)> {
    using type = C;
};

// The class that declares the member, which may be a base of the one named: &Derived::F has the
// base's type when Derived only inherits F.
template <auto F>
using ClassOf = typename MemberClass<decltype(F)>::type;

// Unchecked downcast: the target must really be an object of that class, which holds as long as a
// table is used only for objects of its own class or of classes derived from it.
template <auto F>
ClassOf<F>* Target(CCmdTarget* target) {
    return static_cast<ClassOf<F>*>(target);
}

// For handlers without parameters. The message result is fixed at 0, whatever the handler does.
template <auto F>
LRESULT VoidThunk(CCmdTarget* t, WPARAM, LPARAM) {
    (Target<F>(t)->*F)();
    return 0;
}

// The handler's return value becomes the message result, so it must have the form LRESULT (WPARAM,
// LPARAM).
template <auto F>
LRESULT MessageThunk(CCmdTarget* t, WPARAM w, LPARAM l) {
    return (Target<F>(t)->*F)(w, l);
}

template <auto F>
LRESULT SysCommandThunk(CCmdTarget* t, WPARAM w, LPARAM l) {
    (Target<F>(t)->*F)(static_cast<UINT>(w), l);
    return 0;
}

// The icon handle itself is the message result.
template <auto F>
LRESULT QueryDragIconThunk(CCmdTarget* t, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((Target<F>(t)->*F)());
}

template <auto F>
LRESULT DeviceChangeThunk(CCmdTarget* t, WPARAM w, LPARAM l) {
    return (Target<F>(t)->*F)(static_cast<UINT>(w), static_cast<DWORD_PTR>(l));
}

template <auto F>
LRESULT ScrollThunk(CCmdTarget* t, WPARAM w, LPARAM l);

template <auto F>
LRESULT TimerThunk(CCmdTarget* t, WPARAM w, LPARAM) {
    (Target<F>(t)->*F)(static_cast<UINT_PTR>(w));
    return 0;
}

}  // namespace afx

// Leaves the access level at protected, so members declared after it need their own access
// specifier. GetThisMessageMap must be reachable from derived classes, whose maps take its address
// as their link to the base.
#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens GetThisMessageMap and its entry array and leaves both unfinished; only entry macros may
// follow until END_MESSAGE_MAP closes them. The virtual GetMessageMap yields the map of the
// object's most derived class, where a lookup can start.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, nullptr }                                                       \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// The ON_WM_ macros fix the handler's name through ThisClass. Each entry macro supplies its own
// trailing comma, so none is written between entries.
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &::afx::VoidThunk<&ThisClass::OnPaint>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, &::afx::VoidThunk<&ThisClass::OnDestroy>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, &::afx::SysCommandThunk<&ThisClass::OnSysCommand>},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, &::afx::QueryDragIconThunk<&ThisClass::OnQueryDragIcon>},
#define ON_WM_DEVICECHANGE() \
    {WM_DEVICECHANGE, 0, 0, &::afx::DeviceChangeThunk<&ThisClass::OnDeviceChange>},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, &::afx::ScrollThunk<&ThisClass::OnHScroll>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &::afx::TimerThunk<&ThisClass::OnTimer>},
#define ON_MESSAGE(message, memberFxn) {message, 0, 0, &::afx::MessageThunk<memberFxn>},
// Uses code 0, the value of BN_CLICKED, so a button's click matches this entry as well as an
// ON_BN_CLICKED one.
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), &::afx::VoidThunk<memberFxn>},
// The handler receives neither code nor id, so one bound to several controls cannot tell which of
// them notified.
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, code, static_cast<UINT>(id), &::afx::VoidThunk<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

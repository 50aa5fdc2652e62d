// The process's application as the framework's other classes see it: its object, main window and
// name. CWinApp records itself here, and message boxes and dialogs read from here, so that none
// of them calls into another's file for it.
#pragma once

#include <string>

class CWinApp;
class CWnd;

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
/// The application's name, the caption of every message box without one of its own.
std::wstring AfxGetAppName();

/// Makes `app` the process's application, or none for null; CWinApp's constructor and
/// destructor call it.
void AfxSetApp(CWinApp* app);

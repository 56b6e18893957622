#pragma once
// The program's four windows for a widget test: made by start-up's own step
// from the current folder, the main window shown and active, and destroyed
// the way the program destroys them.

class TForm1;
class TForm2;
class TAboutBox;
class TForm4;

namespace pikora::test {

class Windows {
public:
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    TForm1* form1;
    TForm2* form2;
    TAboutBox* about;
    TForm4* form4;
};

} // namespace pikora::test

#pragma once

class TLoginForm;

// The start-up sequence, run by the login window's constructor before the window is shown: opens the database
// "Tessivar" in the working directory, brings an older database up to date and takes the daily backup, or fills
// a new one with its first records; with no employee on file it opens the main menu with every right so that the
// first one can be entered, and ends the program (code 0) when there is still none afterwards; finally loads the
// drawer printer and commits. Returns false when it ended the program (endProgram): "資料庫開啟錯誤." and why
// (the file or folder named) and code 1 when the database cannot be opened. A data file that is there but damaged,
// while the folders daily/ and sale/ hold archives, is offered a restore from the newest sound one or another the user
// picks; the restore ends the program too. Every window it creates has login as owner.
bool runStartUp(TLoginForm& login);

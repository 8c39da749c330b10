#pragma once

class TLoginForm;

// The start-up sequence, run by the login window's constructor before the window is shown: opens the database
// "Tessivar" in the working directory, brings an older database up to date and takes the daily backup, or fills
// a new one with its first records; keeps the chosen backup folder in the file beside the data file; with no
// employee on file it opens the main menu with every right so that the first one can be entered, and ends the
// program (code 0) when there is still none afterwards; finally loads the drawer printer and commits. Returns
// false when it ended the program (endProgram): "資料庫開啟錯誤." and why, code 1, when the database cannot be
// opened. A data file that is there but holds no sound database (damaged, or emptied) is offered the newest sound
// archive of the program's folders and the chosen backup folder, or another the user picks; an empty one with no
// archive may start a new shop on the owner's word. A restore keeps the damaged file and ends the program too.
// Every window it creates has login as owner.
bool runStartUp(TLoginForm& login);

// The program's run once the application object exists: the login window built (which runs the start-up) and
// shown, and the event loop run until it closes. An exception that reaches here is shown as the application's
// default handler shows it and ends the run with 1, so that it is never reported as success. Every way out,
// endProgram's included, closes the data file before it returns or exits. The exit code.
int runProgram();

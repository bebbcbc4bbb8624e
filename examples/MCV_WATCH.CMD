@echo off
rem Starts MCV_WATCH in the folder of this file, beside MAILCONV.exe and
rem its MAILCONV.CFG; switches given to this file go on to every run of
rem MAILCONV. The Task Scheduler can start it at logon (MAILCONV.DOC,
rem "Running on Windows").
cd /d "%~dp0"
MCV_WATCH.exe %*

-- A comment
(* A block
   comment *)
property greeting : "Hello"

on greet(personName)
	set msg to greeting & ", " & personName & "!"
	display dialog msg buttons {"OK"} default button 1
	return msg
end greet

tell application "Finder"
	set theFiles to every file of desktop whose name ends with ".txt"
	repeat with f in theFiles
		if (size of f) > 1024 then
			log (name of f as string)
		else
			exit repeat
		end if
	end repeat
end tell

try
	greet("World")
on error errMsg number errNum
	say errMsg
end try
set x to 3.5 * 2 div 1 mod 2
#!comment with hash

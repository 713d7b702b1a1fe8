# Copies the sample CSV with its province and city columns named as the
# place record's note fields.
file(READ ${IN} text)
string(REGEX REPLACE "^name,latitude,longitude,province,city" "name,latitude,longitude,note1,note2"
       renamed "${text}")
if(renamed STREQUAL text)
  message(FATAL_ERROR "${IN}: unexpected header row")
endif()
file(WRITE ${OUT} "${renamed}")

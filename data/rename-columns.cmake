# Copies the sample CSV with its columns named as the place record's fields:
# province, city and county as the notes, the kind of place as head_text.
file(READ ${IN} text)
string(REGEX REPLACE "^name,latitude,longitude,province,city,county,kind"
       "name,latitude,longitude,note1,note2,note3,head_text" renamed "${text}")
if(renamed STREQUAL text)
  message(FATAL_ERROR "${IN}: unexpected header row")
endif()
file(WRITE ${OUT} "${renamed}")

// Stands in for a library whose folder has no code yet, or a resource library without files.
